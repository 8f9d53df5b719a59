// Compiling a source file of several megabytes: the same text as
// Engine/Bench/scriptvm/reference/compile.lua builds for the reference
// interpreter from compile_template.lua (docs/SCRIPTVM.md, "Speed").

#include "scriptvm/vm_memory.h"
#include "scriptvm/vm_protected_load.h"

#include <benchmark/benchmark.h>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Allocator for the state: a zero size frees the block and returns nullptr; any other size goes to
// realloc, which allocates fresh when p is null.
void* PlainAlloc(void*, void* p, size_t, size_t n) {
  if (n == 0) {
    std::free(p);
    return nullptr;
  }
  return std::realloc(p, n);
}

// The template repeated count times, $I, $N, $M and $K filled in.
std::string BuildSource(int count) {
  std::ifstream in(ENGINE_SOURCE_DIR "/Engine/Bench/scriptvm/reference/compile_template.lua", std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string tmpl = buffer.str();
  std::string out;
  // Room for every copy plus slack, since a filled-in number can be longer than its two-character
  // placeholder.
  out.reserve(tmpl.size() * static_cast<size_t>(count) + 4096);
  for (int i = 1; i <= count; ++i) {
    int n = i % 97;
    for (size_t p = 0; p < tmpl.size(); ++p) {
      // Only a '$' followed by an uppercase letter is a placeholder; any other '$' is copied as it
      // stands.
      if (tmpl[p] == '$' && p + 1 < tmpl.size() && std::isupper(static_cast<unsigned char>(tmpl[p + 1]))) {
        char key = tmpl[++p];
        // Any letter besides I, N and M gets n * 10. For example, i = 100 gives n = 3, so M is 10
        // and K is 30.
        int value = key == 'I' ? i : key == 'N' ? n : key == 'M' ? n * 3 + 1 : n * 10;
        out += std::to_string(value);
      } else {
        out += tmpl[p];
      }
    }
  }
  return out;
}

struct WholeText {
  const std::string* text;
  bool done;
};

// The first call hands over the whole text; the next returns nullptr, which ends the stream.
const char* ReadWhole(lua_State*, void* ud, size_t* size) {
  auto* r = static_cast<WholeText*>(ud);
  if (r->done) return nullptr;
  r->done = true;
  *size = r->text->size();
  return r->text->data();
}

void BM_CompileSource(benchmark::State& state) {
  static const std::string source = BuildSource(8000);
  // An unreadable template leaves the text empty, so a short source means the file was not found.
  if (source.size() < 1000000) {
    state.SkipWithError("compile_template.lua not found");
    return;
  }
  for (auto _ : state) {
    // Creating and closing the state stay untimed, so only the parse is measured.
    state.PauseTiming();
    lua_State* L = lua_newstate(PlainAlloc, nullptr);
    WholeText reader{&source, false};
    svm::ChunkStream z;
    svm::StreamInit(L, &z, ReadWhole, &reader);
    state.ResumeTiming();
    int status = svm::ProtectedParse(L, &z, "=compile");
    state.PauseTiming();
    lua_close(L);
    state.ResumeTiming();
    if (status != 0) {
      state.SkipWithError("compile failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(source.size()));
}

BENCHMARK(BM_CompileSource)->Unit(benchmark::kMillisecond);

} // namespace
