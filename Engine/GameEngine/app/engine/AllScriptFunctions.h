#pragma once

// Links every binding area's script functions into its group
// (script/ScriptFunctionRegistration.h), so the next script state makes
// them globals. Start-up calls it before the script manager starts; calling
// it again links nothing new.
void RegisterAllScriptFunctions();
