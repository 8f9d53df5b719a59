#pragma once
// Authoring notes. So far a stand-in (AuthoringNotesStandIn.cpp) that
// records its call.
void ClearAuthoringNotes();
