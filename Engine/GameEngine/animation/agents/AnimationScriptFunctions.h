#pragma once
// The animation binding area: empty animation files made on disk, loaded
// animations queried and cleared, and animations played on agents under a
// new controller, looping or waited for.
void RegisterAnimationScriptFunctions();
