#include "app/NetworkErrorText.h"

String& LastNetworkErrorText() {
  static String sText;
  return sText;
}
