/*
 * Registers the dialog render types only by recording this call's name.
 */
#include "core/StandInCalls.h"
#include "render/objects/DialogRenderTypes.h"

void RegisterDialogRenderTypes() { standin::Record("RegisterDialogRenderTypes"); }
