#pragma once
#include "core/String.h"

// The text of the last network error: the network script functions report
// it and empty it (with the error flag, which they own). Empty at start.
String& LastNetworkErrorText();
