#pragma once
// Branch dialogs (".dlg") from a text outline, and their outline printed
// back; the outline is described in docs/FORMATS.md and by --help.

#include <string>

// The outline's form, for --help: its kinds, and the fields of each as the
// reader takes them.
std::string BranchOutlineForm();
// Makes the classes of a branch-dialog file known to the reader and writer.
void DescribeBranchDialogClasses();
// dlgtool branch <outline.txt> <out.dlg>: 0 when written, else 1 after a
// message naming the outline's line (also for a chore it names that is not
// a file beside the output).
int WriteBranchDialogs(const char* outline, const char* output);
// dlgtool dump <file.dlg>: loads the file through the resource cache from
// its folder and prints its outline; 1 after a message when it does not
// load.
int DumpBranchDialogs(const char* path);
// dlgtool records <in.dlg>: the recording record of every line, one a
// line, numbered as the resource numbers them; 1 when it does not load.
int PrintBranchLineRecords(const char* path);
// dlgtool toolprefs <tool folder>: the dialog tools' default preferences
// written into the folder's "Preferences" (laid out with
// toolmain::LayOutFolder: made when missing, its link followed).
int WriteDialogToolPrefs(const char* folder);
