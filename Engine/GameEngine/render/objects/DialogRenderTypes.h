#pragma once
// The render types of the dialog UI. So far a stand-in
// (DialogRenderTypesStandIn.cpp) that records its call.
void RegisterDialogRenderTypes();
