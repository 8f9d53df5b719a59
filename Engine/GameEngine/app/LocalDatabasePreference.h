#pragma once

// Whether language and dialog texts come from the game's own language files
// only: the preference "SQL Use Only Local Database", read through the
// preferences' parents. False without preferences, or when the key is
// absent or holds another type.
bool GetSQLUseOnlyLocalDatabase();
