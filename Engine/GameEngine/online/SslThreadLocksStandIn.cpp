/*
 * Records init and shutdown calls by name; no locks or libcurl set-up.
 */
#include "core/StandInCalls.h"
#include "online/SslThreadLocks.h"

void InitSslThreadLocks() { standin::Record("InitSslThreadLocks"); }
void ShutdownSslThreadLocks() { standin::Record("ShutdownSslThreadLocks"); }
