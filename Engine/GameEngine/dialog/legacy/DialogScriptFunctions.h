#pragma once
// The "dialog" binding area: the scripts' interface to the branch-dialog
// system (dialog system 1) and timed text. Scripts run, continue, stop and
// wait for dialog instances, read and answer choices, set the dialog UI's
// callbacks by name, read names, texts, chores and notes of dialog
// resources and switch on the behaviours older content relies on.
//
// Script value forms:
//  - instance id: a script number truncated toward zero; anything else
//    reads 0, which names no instance.
//  - resource: a ".dlg" name or a resource table, usable when it loads.
//  - choice index: 1-based, valid from 1 to the number of choices.
//  - exchange id: the low 32 bits of the truncated number, an element's
//    unique id.
//
// No function raises a script error: a failed lookup gives the function's
// empty result (false, nil, "", -1 or no value).

// Links the area's functions into the "dialog" group (start-up and tests).
void RegisterDialogScriptFunctions();
