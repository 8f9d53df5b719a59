// Writes the seed corpus of the meta-stream fuzz target: the stream of a
// filled root value, of an empty one and of cut-off ones, under each
// option byte of the target's input form.
//
//   metastream_fuzz_seeds <folder>
#include "MetaStreamFuzzRoot.h"
#include "meta/MetaStream.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

std::string PlainStream(fuzzmeta::FuzzRoot& root) {
  return WriteRootToBytes(&root, GetMetaClassDescription<fuzzmeta::FuzzRoot>());
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: metastream_fuzz_seeds <folder>\n");
    return 2;
  }
  RegisterIntrinsicMetaOperations();
  fuzzmeta::FuzzRoot filled, empty;
  fuzzmeta::FuzzRoot::Fill(filled);
  const std::string full = PlainStream(filled);
  const struct {
    const char* mpName;
    unsigned char mOptions;
    std::string mStream;
  } seeds[] = {
      {"filled", 0, full},
      {"filled-no-debug-strings", 1, full},
      {"filled-no-block-sizes", 2, full},
      {"filled-no-options", 3, full},
      {"filled-scrambled-format3", 4, full},
      {"filled-scrambled-format1", 4 | 8, full},
      {"filled-scrambled-format2", 4 | 16, full},
      {"filled-scrambled-format2c", 4 | 24, full},
      {"empty", 0, PlainStream(empty)},
      {"cut-in-header", 0, full.substr(0, 30)},
      {"cut-in-body", 0, full.substr(0, full.size() / 2)},
      {"cut-scrambled", 4, full.substr(0, full.size() - 100)},
  };
  for (const auto& seed : seeds) {
    std::ofstream out(std::string(argv[1]) + "/" + seed.mpName, std::ios::binary);
    out.put(char(seed.mOptions));
    out << seed.mStream;
    if (!out) return 1;
  }
  return 0;
}
