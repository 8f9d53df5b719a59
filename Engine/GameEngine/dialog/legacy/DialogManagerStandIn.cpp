/*
 * Each of these four manager functions only records its own qualified name through standin::Record
 * and does no dialog work.
 */
#include "core/StandInCalls.h"
#include "dialog/legacy/DialogManager.h"

using standin::Record;

void DialogManager::Initialize() { Record("DialogManager::Initialize"); }
void DialogManager::ClearInstances() { Record("DialogManager::ClearInstances"); }
void DialogManager::Shutdown() { Record("DialogManager::Shutdown"); }
void DialogManager::Update() { Record("DialogManager::Update"); }
