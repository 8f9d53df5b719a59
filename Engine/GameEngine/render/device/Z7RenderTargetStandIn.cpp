/*
 * DestroyAll here only records its name; nothing is actually deleted.
 */
#include "core/StandInCalls.h"
#include "render/device/Z7RenderTarget.h"

void Z7RenderTarget::DestroyAll() { standin::Record("Z7RenderTarget::DestroyAll"); }
