#include "dialog/legacy/data/DialogExchange.h"

bool DialogLine::CheckActingCommands(String& report) {
  report = String();
  return true;
}

void DialogLine::BuildRecord(String& record, int32_t, int32_t, const Flags*) { record = String(); }
