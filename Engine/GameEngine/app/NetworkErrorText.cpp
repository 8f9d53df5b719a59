#include "app/NetworkErrorText.h"

// Function-local statics, made on first call and shared by every caller.
String& LastNetworkErrorText() {
  static String sText;
  return sText;
}

bool& NetworkErrorOccurred() {
  static bool sOccurred = false;
  return sOccurred;
}
