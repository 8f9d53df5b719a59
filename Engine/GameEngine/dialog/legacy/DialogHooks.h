#pragma once
// Start-up: the branch-dialog runtime answers the layers below it through
// their hook records: the script host's dialog waits find an instance's
// end callbacks, the dialog data asks whether an item can play, the line
// players tag what they make with the instance whose chore is starting and
// ask whether its text shows, and the acting system asks which instance
// idles belong to.
void InstallBranchDialogHooks();
