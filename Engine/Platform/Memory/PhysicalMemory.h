#pragma once
#include <cstdint>

namespace plat {

// Total physical memory of the machine in bytes, as a 64-bit figure.
uint64_t TotalPhysicalMemory();

// Tests make the figure whatever they need; 0 restores the real query.
void SetPhysicalMemoryOverride(uint64_t bytes);

// The bytes the process's live allocations hold now: everything made through
// malloc (the engine's heap, the script heap's large blocks, the libraries'),
// and nothing of what the allocator keeps aside (AddressSanitizer's
// quarantine of freed blocks and its shadow, free pages not yet returned),
// so a figure that grows is memory the program still holds.
uint64_t LiveAllocatedBytes();

} // namespace plat
