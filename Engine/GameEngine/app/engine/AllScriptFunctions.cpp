// Every binding area's registration call, in one place above all their
// owners. A binding area adds its Register<Area>ScriptFunctions() call here
// and its names to Engine/Tests/script/script_functions.txt.
#include "app/engine/AllScriptFunctions.h"

#include "app/input/InputScriptFunctions.h"
#include "script/ContainerScriptFunctions.h"

void RegisterAllScriptFunctions() {
  RegisterContainerScriptFunctions();
  RegisterInputScriptFunctions();
}
