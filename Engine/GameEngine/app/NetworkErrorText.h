#pragma once
#include "core/String.h"

// The text of the last network error: the network script functions report
// it and empty it (with the error flag). Empty at start.
String& LastNetworkErrorText();
// The network error flag; false at start. Nothing on this platform raises
// it.
bool& NetworkErrorOccurred();
