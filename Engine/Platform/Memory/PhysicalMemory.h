#pragma once
#include <cstdint>

namespace plat {

// Total physical memory of the machine in bytes, as a 64-bit figure.
uint64_t TotalPhysicalMemory();

// Tests make the figure whatever they need; 0 restores the real query.
void SetPhysicalMemoryOverride(uint64_t bytes);

} // namespace plat
