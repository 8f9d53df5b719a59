// The purge of unreferenced elements over a branch dialog of 2,000 items of
// three exchanges of three lines each, all referenced (so nothing goes),
// against a hand-written pass that collects the same parents' child ids
// into hash sets and tests every element of each map against them.
#include "dialog/legacy/data/DialogResource.h"

#include <benchmark/benchmark.h>
#include <unordered_set>

namespace {

constexpr int kPurgeBenchItems = 2000;
constexpr int kPurgeBenchExchanges = 3;
constexpr int kPurgeBenchLines = 3;

DialogResource& PurgeBenchResource() {
  static DialogResource* res = [] {
    auto* r = new DialogResource();
    r->SetName("bench.dlg");
    Ptr<DialogBranch> branch = r->CreateDialog()->GetStartBranch();
    for (int i = 0; i < kPurgeBenchItems; ++i) {
      Ptr<DialogItem> item = branch->AddNewItem();
      for (int e = 0; e < kPurgeBenchExchanges; ++e) {
        Ptr<DialogExchange> exchange = item->AddNewExchange();
        for (int l = 0; l < kPurgeBenchLines; ++l) exchange->AddLine();
      }
    }
    return r;
  }();
  return *res;
}

void BM_PurgeUnreferencedElements(benchmark::State& state) {
  DialogResource& res = PurgeBenchResource();
  for (auto _ : state) {
    res.PurgeUnreferencedElements();
    benchmark::DoNotOptimize(res.mResLines.size());
  }
}
BENCHMARK(BM_PurgeUnreferencedElements)->Unit(benchmark::kMicrosecond);

// The peer: per stage a set of the ids the parents name, then every element
// of the stage's map looked up in it.
template <class MapT>
size_t PurgeBenchUnreferenced(const MapT& map, const std::unordered_set<int32_t>& referenced) {
  size_t missing = 0;
  for (const auto& [id, element] : map) missing += referenced.count(id) == 0;
  return missing;
}

void PurgeBenchAdd(std::unordered_set<int32_t>& set, const DArray<int32_t>& ids) {
  for (int32_t i = 0; i < ids.mSize; ++i) set.insert(ids.mpStorage[i]);
}

void BM_HandWrittenSetPeer(benchmark::State& state) {
  DialogResource& res = PurgeBenchResource();
  for (auto _ : state) {
    size_t missing = 0;
    std::unordered_set<int32_t> referenced;
    PurgeBenchAdd(referenced, res.mDialogs);
    missing += PurgeBenchUnreferenced(res.mResDialogs, referenced);
    referenced.clear();
    for (const auto& [id, dialog] : res.mResDialogs) PurgeBenchAdd(referenced, dialog->mBranches);
    missing += PurgeBenchUnreferenced(res.mResBranches, referenced);
    referenced.clear();
    PurgeBenchAdd(referenced, res.mSoloItems);
    for (const auto& [id, branch] : res.mResBranches) {
      PurgeBenchAdd(referenced, branch->mItems);
      PurgeBenchAdd(referenced, branch->mEnterItems);
      PurgeBenchAdd(referenced, branch->mExitItems);
    }
    missing += PurgeBenchUnreferenced(res.mResItems, referenced);
    referenced.clear();
    for (const auto& [id, item] : res.mResItems) PurgeBenchAdd(referenced, item->mExchanges);
    missing += PurgeBenchUnreferenced(res.mResExchanges, referenced);
    referenced.clear();
    for (const auto& [id, exchange] : res.mResExchanges)
      for (int32_t i = 0; i < exchange->mElems.mSize; ++i)
        if (exchange->mElems.mpStorage[i].mType == DialogExchange::ExchangeElem::kLine)
          referenced.insert(exchange->mElems.mpStorage[i].mID);
    missing += PurgeBenchUnreferenced(res.mResLines, referenced);
    referenced.clear();
    PurgeBenchAdd(referenced, res.mTexts);
    missing += PurgeBenchUnreferenced(res.mResTexts, referenced);
    benchmark::DoNotOptimize(missing);
  }
}
BENCHMARK(BM_HandWrittenSetPeer)->Unit(benchmark::kMicrosecond);

} // namespace
