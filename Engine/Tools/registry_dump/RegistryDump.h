#pragma once
#include <string>

// Text forms of the type registry, for the registry tests and the
// registry_dump tool.

// Builds every member type that registration left to first use.
void ResolveAllMemberTypes();
// One line per description, sorted by name: the normalised name, the type
// hash and the version CRC (builds the version records).
std::string DumpRegistryVersions();
// Everything registration decides, in registry order (after building the
// member types): names, hashes,
// flags, sizes, members with their flags, types and value names, operation
// ids in list order and the function table's slots.
std::string DumpRegistryShape();
