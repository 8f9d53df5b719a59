// The engine's type registration as a restart runs it: every description
// zeroed (ShutdownAll), then RegisterEngineTypes. Reports the heap bytes
// that one registration leaves allocated (registration itself allocates
// nothing; descriptions and their records are statics).
#include "app/types/EngineTypeRegistration.h"
#include "core/Heap.h"
#include "meta/MetaClassDescription.h"

#include <benchmark/benchmark.h>

namespace {

void BM_ShutdownAndRegisterEngineTypes(benchmark::State& state) {
  MetaClassDescription::ShutdownAll();
  RegisterEngineTypes();
  int64_t grown = 0;
  for (auto _ : state) {
    MetaClassDescription::ShutdownAll();
    const uint64_t before = Heap::GetAllocatedBytes();
    RegisterEngineTypes();
    grown = int64_t(Heap::GetAllocatedBytes()) - int64_t(before);
  }
  int descriptions = 0;
  for (MetaClassDescription* d = MetaClassDescription::GetFirstDescription(); d; d = d->mpNextDescription)
    ++descriptions;
  state.counters["descriptions"] = descriptions;
  state.counters["heap_bytes_per_registration"] = double(grown);
}
BENCHMARK(BM_ShutdownAndRegisterEngineTypes)->Unit(benchmark::kMicrosecond);

} // namespace
