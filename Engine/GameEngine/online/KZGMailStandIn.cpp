/*
 * Gives the platform mail handle as null, so no mail service is offered.
 */
#include "online/KZGMail.h"

void* KZGMailGetPlatformMail() { return nullptr; }
