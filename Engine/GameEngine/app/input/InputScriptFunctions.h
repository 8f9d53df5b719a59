#pragma once
// The input binding area: scripts load, switch and edit input mappers,
// queue input events and ask about keys and devices.
void RegisterInputScriptFunctions();
