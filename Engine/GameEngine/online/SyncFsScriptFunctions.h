#pragma once
// The syncfs binding area: SyncFsRefreshAsync (name, [callback name])
// queues a refresh whose result reaches the named global as one boolean;
// SyncFsErase does nothing on this platform.
void RegisterSyncFsScriptFunctions();
