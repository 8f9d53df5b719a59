// Writes the seed corpus of the meta-stream fuzz target: the stream of a
// filled root value, of an empty one and of cut-off ones, under each
// option byte of the target's input form. Usage: kUsage below.
#include "MetaStreamFuzzRoot.h"
#include "ToolMain.h"
#include "meta/MetaStream.h"

#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

const char kUsage[] =
    "usage: metastream_fuzz_seeds <folder>\n"
    "\n"
    "Writes the seed corpus of the meta-stream fuzz target into the folder.\n";

std::string PlainStream(fuzzmeta::FuzzRoot& root) {
  return WriteRootToBytes(&root, GetMetaClassDescription<fuzzmeta::FuzzRoot>());
}

int Main(const toolmain::Args& args) {
  toolmain::ExpectCount(args, 1);
  toolmain::ExpectOutputFolder(args[0]);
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
    toolmain::WriteFile(args[0] + "/" + seed.mpName, char(seed.mOptions) + seed.mStream);
  }
  return 0;
}

} // namespace

int main(int argc, char** argv) { return toolmain::Run(argc, argv, {"metastream_fuzz_seeds", kUsage}, &Main); }
