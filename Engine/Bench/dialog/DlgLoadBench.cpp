// Loading a dialog of 2,000 nodes, 200 folders and 10,000 children (1,000
// choices nodes of eight choices each and 1,000 text nodes; ten chain heads
// a folder), against reading the same node and folder objects member-wise
// from the same bytes into plain arrays: the class keys skipped unread, no
// class lookups, no id maps.
#include "dialog/model/Dlg.h"
#include "dialog/model/DlgNode.h"
#include "dialog/model/DlgNodes.h"
#include "meta/IntrinsicMeta.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaStream.h"
#include "resource/ObjCacheMgr.h"
#include "resource/io/FileInterface.h"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {

constexpr int kFolders = 200;
constexpr int kHeadsPerFolder = 10;
constexpr int kChoicesNodes = 1000;
constexpr int kChoicesPerNode = 8;

DlgObjID BenchDlgId(const std::string& text) { return DlgObjID(Symbol(text.c_str())); }

struct DlgBenchWorld {
  ObjCacheMgr cache;
  std::string bytes;

  DlgBenchWorld() {
    RegisterIntrinsicMetaOperations();
    DescribeDlgStoredClasses();
    Dlg dlg;
    dlg.mName = "bench.dlog";
    int head = 0;
    for (int f = 0; f < kFolders; ++f) {
      auto* folder = new DlgFolder();
      folder->mDlgObjID = BenchDlgId("folder" + std::to_string(f));
      for (int c = 0; c < kHeadsPerFolder; ++c, ++head) {
        auto* child = new DlgFolderChild();
        child->mDlgObjID = BenchDlgId("head" + std::to_string(head));
        child->mLink.mDlgObjID = BenchDlgId("choices" + std::to_string(head % kChoicesNodes));
        folder->Add(child);
      }
      dlg.mFolders.Append(folder);
    }
    for (int n = 0; n < kChoicesNodes; ++n) {
      auto* choices = new DlgNodeChoices();
      choices->mDlgObjID = BenchDlgId("choices" + std::to_string(n));
      choices->mNext.mDlgObjID = BenchDlgId("text" + std::to_string(n));
      for (int c = 0; c < kChoicesPerNode; ++c) {
        auto* choice = new DlgChoice();
        choice->mDlgObjID = BenchDlgId("choice" + std::to_string(n) + "." + std::to_string(c));
        choices->mChoices.Add(choice);
      }
      dlg.mNodes.Append(choices);
      auto* text = new DlgNodeText();
      text->mDlgObjID = BenchDlgId("text" + std::to_string(n));
      dlg.mNodes.Append(text);
    }
    bytes = WriteRootToBytes(&dlg, GetMetaClassDescription<Dlg>());
  }
};

DlgBenchWorld& BenchWorld() {
  static DlgBenchWorld world;
  return world;
}

void BM_DialogLoad(benchmark::State& state) {
  DlgBenchWorld& world = BenchWorld();
  for (auto _ : state) {
    FileInterface_MemBuffer file;
    file.SetBuffer(reinterpret_cast<uint8_t*>(world.bytes.data()), int32_t(world.bytes.size()), 0, false);
    MetaStream stream;
    stream.ReadHeader(&file, eMetaStreamMode_Read);
    Dlg dlg;
    if (PerformMetaOperation(&dlg, GetMetaClassDescription<Dlg>(), nullptr, eMetaOperation_Serialize, &stream) ==
            eMetaOpFailed ||
        dlg.mNodesByID.size() != size_t(2 * kChoicesNodes)) {
      state.SkipWithError("the dialog did not load");
      break;
    }
    benchmark::DoNotOptimize(dlg.mNodesByID.size());
  }
}
BENCHMARK(BM_DialogLoad)->Unit(benchmark::kMillisecond);

// The peer knows the layout: the same member part, then each folder and
// node read member-wise by its known class into arrays made up front. A
// node's class key is read as the stream holds it (a Symbol: its 8 bytes
// and the debug string) and not looked up. A peer that misreads stops
// early and looks fast, so a read that ends in error fails the run.
void BM_MemberwisePeer(benchmark::State& state) {
  DlgBenchWorld& world = BenchWorld();
  MetaClassDescription* folderType = GetMetaClassDescription<DlgFolder>();
  MetaClassDescription* choicesType = GetMetaClassDescription<DlgNodeChoices>();
  MetaClassDescription* textType = GetMetaClassDescription<DlgNodeText>();
  MetaClassDescription* keyType = GetMetaClassDescription<Symbol>();
  for (auto _ : state) {
    FileInterface_MemBuffer file;
    file.SetBuffer(reinterpret_cast<uint8_t*>(world.bytes.data()), int32_t(world.bytes.size()), 0, false);
    MetaStream stream;
    stream.ReadHeader(&file, eMetaStreamMode_Read);
    Dlg members;
    MetaOperation_Serialize(&members, GetMetaClassDescription<Dlg>(), nullptr, &stream);
    int32_t count = 0;
    stream.ReadBytes(&count, 4);
    std::vector<DlgFolder> folders(size_t(count > 0 ? count : 0));
    for (DlgFolder& folder : folders)
      PerformMetaOperation(&folder, folderType, nullptr, eMetaOperation_Serialize, &stream);
    stream.ReadBytes(&count, 4);
    std::vector<DlgNodeChoices> choices(size_t(count / 2));
    std::vector<DlgNodeText> texts(size_t(count / 2));
    for (int32_t i = 0; i < count / 2; ++i) {
      Symbol key;
      PerformMetaOperation(&key, keyType, nullptr, eMetaOperation_Serialize, &stream);
      PerformMetaOperation(&choices[size_t(i)], choicesType, nullptr, eMetaOperation_Serialize, &stream);
      PerformMetaOperation(&key, keyType, nullptr, eMetaOperation_Serialize, &stream);
      PerformMetaOperation(&texts[size_t(i)], textType, nullptr, eMetaOperation_Serialize, &stream);
    }
    if (stream.HasError() || choices.empty() || choices.back().mChoices.mChildren.mSize != kChoicesPerNode) {
      state.SkipWithError("the peer misread the dialog");
      break;
    }
    benchmark::DoNotOptimize(texts.data());
  }
}
BENCHMARK(BM_MemberwisePeer)->Unit(benchmark::kMillisecond);

} // namespace
