#include "dialog/legacy/data/DialogExchange.h"

void DialogExchange::GenerateChore(const DialogStyleOverrides*) {}
void DialogExchange::PrepChoreAgents(DCArray<LineInfo>&) {}
void DialogExchange::GenerateChoreContents(DCArray<LineInfo>&) {}
void DialogExchange::AutoActChoreAgents(DCArray<LineInfo>&) {}
