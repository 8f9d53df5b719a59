#pragma once
// The mail binding area: the 22 mail functions. This platform has no mail
// service, so each reads its arguments and answers a fixed value.
void RegisterMailScriptFunctions();
