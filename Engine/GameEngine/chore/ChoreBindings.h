#pragma once
// The chore binding area: playing and waiting for chores, their agent
// tracks and attachment settings, control values, the random voice track
// and the forced look-at constraint.
void RegisterChoreScriptFunctions();
