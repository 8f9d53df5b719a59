#pragma once

class String;

// Matches name against a ';'-separated list of name patterns (each matched
// as "*item*", case-insensitive). An item starting with '-' excludes: a
// matching exclusion answers false at once. An empty list matches
// everything; an empty item ends the list.
bool MatchesFilterList(const String& name, const String& list);
