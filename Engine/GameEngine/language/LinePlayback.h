#pragma once
// Lines on their chore tracks: what a line sets up on the controller of
// the track that plays it (its subtitle, its animation and its voice), and
// the "Enable LipSync 2.0" flag that chooses how a second-generation line
// starts its lip-sync.
#include "core/String.h"
#include "meta/MetaTypes.h"

// The flag follows the preference through its key callback (false at
// start); agent set-up and the lip-sync work only read it.
bool IsLipSync2Enabled();
void SetLipSync2Enabled(bool enabled);

// Meta operation 3 of LanguageResource (the user data is the
// ChoreAgentInst playing the line's track).
int LanguageResourceCreateChoreValues(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                      void* userData);

// Meta operations 3 and 2 of LanguageRes: a second-generation line on its
// track (the user data is the ChoreAgentInst), and the preparation of a
// chore resource for a line (the user data is the ChoreResource).
int LanguageResCreateChoreValues(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                 void* userData);
int LanguageResSetupChoreResource(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                  void* userData);
