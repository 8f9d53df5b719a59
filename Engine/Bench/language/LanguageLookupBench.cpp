// A line's text by id against a hand-written peer doing the same steps over
// standard containers: 50 listed databases of 1,000 lines, a game lookup
// map of 200 entries that holds none of the asked ids, four localisation
// folders. Both scan the map, walk the list for the id's own block, find
// the line in an ordered map, build the key from the folder list and pick
// the best text. A third benchmark times the folder listing alone, the
// share of the key's rebuild.
#include "language/LanguageDB.h"
#include "language/LanguageHooks.h"
#include "language/LanguageLookupMap.h"
#include "meta/IntrinsicMeta.h"
#include "resource/ObjCacheMgr.h"

#include <benchmark/benchmark.h>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kDatabases = 50;
constexpr int kLines = 1000;
constexpr int kMapEntries = 200;

void ListFolders(Map<String, bool>& languages, Map<String, bool>& others) {
  languages[String("english")] = true;
  others[String("director")] = true;
  others[String("pg")] = true;
  others[String("commentary")] = false;
}

// The peer's own data: the same ids and texts in standard containers.
struct PeerLine {
  std::vector<std::pair<uint32_t, std::string>> texts;
};
struct PeerDatabase {
  uint32_t owner, project;
  std::map<uint32_t, PeerLine> lines;
  std::map<std::string, int> registry;
};
struct PeerSet {
  uint32_t min, max;
  std::set<uint32_t> extra;
};

struct World {
  ObjCacheMgr cache;
  std::vector<std::unique_ptr<LanguageDB>> databases;
  std::list<PeerDatabase> peerList;
  std::vector<PeerSet> peerMap;
  std::vector<uint32_t> ids;

  World() {
    RegisterIntrinsicMetaOperations();
    GetLanguageHooks().listLocalizations = ListFolders;
    GetLanguageHooks().dialogLanguageDB = [](const HandleBase&) -> LanguageDB* { return nullptr; };
    auto* map = new LanguageLookupMap;
    map->mIDSets.Resize(kMapEntries);
    for (int i = 0; i < kMapEntries; ++i) {
      const uint32_t base = MakeLanguageResID(1000, uint32_t(i % 500) + 1, 1);
      map->mIDSets[i].mIDRange = {base, base + 100};
      map->mIDSets[i].mAdditionalIDs.insert(ULong32(base + 200));
      peerMap.push_back({base, base + 100, {base + 200}});
    }
    cache.AddCachedObject(String(LanguageLookupMap::kGameLookupMapName), map);

    for (int d = 0; d < kDatabases; ++d) {
      databases.push_back(std::make_unique<LanguageDB>());
      LanguageDB& db = *databases.back();
      db.miUniqueID = d + 1;
      db.mProjectID = 1;
      db.mRegistry.Register(String("director"));
      db.mRegistry.Register(String("pg"));
      PeerDatabase& peer = peerList.emplace_back(PeerDatabase{uint32_t(d + 1), 1, {}, {{"director", 0}, {"pg", 1}}});
      for (int i = 1; i <= kLines; ++i) {
        const uint32_t id = MakeLanguageResID(1, uint32_t(d + 1), uint32_t(i));
        LanguageRes& line = db.mLanguageResources[ULong32(id)];
        line.mID = id;
        LanguageResLocal local;
        local.mText = "A line of the sample text";
        local.mLocalInfo.mFlags = 0x00;
        line.mLocalData.Append(local);
        local.mText = "The director's line";
        local.mLocalInfo.mFlags = 0x0100;
        line.mLocalData.Append(local);
        peer.lines[id].texts = {{0x00, "A line of the sample text"}, {0x0100, "The director's line"}};
        if (i % 97 == 0) ids.push_back(id);
      }
    }
  }
};

World& TheWorld() {
  static World world;
  return world;
}

void BM_EngineTextLookup(benchmark::State& state) {
  World& world = TheWorld();
  size_t at = 0;
  for (auto _ : state) {
    const uint32_t id = world.ids[at++ % world.ids.size()];
    LanguageDB* db = nullptr;
    LanguageRes* line = LanguageDB::FindLanguageResGlobal(id, &db, true);
    String text = line->GetText(db->GetLocalizeInfo(), false);
    benchmark::DoNotOptimize(text);
  }
}

int PeerScore(uint32_t have, uint32_t want) {
  if ((have & 0xFF) != (want & 0xFF)) return 0;
  if (have & ~want & 0xFFFFFF00u) return 0;
  return 1 + __builtin_popcount(have & 0xFFFFFF00u);
}

void BM_PeerTextLookup(benchmark::State& state) {
  World& world = TheWorld();
  size_t at = 0;
  for (auto _ : state) {
    const uint32_t id = world.ids[at++ % world.ids.size()];
    bool inMap = false;
    for (const PeerSet& set : world.peerMap) inMap |= (id >= set.min && id <= set.max) || set.extra.count(id);
    benchmark::DoNotOptimize(inMap);
    const uint32_t project = id >> 21, database = (id >> 12) & 0x1FF;
    auto db = world.peerList.begin();
    while (db != world.peerList.end() && !(db->owner == database && db->project == project)) ++db;
    const auto line = db->lines.find(id);
    // Move to front, as the engine does with an output.
    world.peerList.splice(world.peerList.begin(), world.peerList, db);
    Map<String, bool> languages, others;
    ListFolders(languages, others);
    uint32_t key = 1;
    for (const auto& [name, enabled] : others) {
      if (!enabled) continue;
      const auto index = db->registry.find(name.c_str());
      if (index != db->registry.end()) key |= 1u << (index->second + 8);
    }
    const std::string* best = nullptr;
    int bestScore = -1;
    for (const auto& [have, text] : line->second.texts) {
      const int score = PeerScore(have, key);
      if (!best || score > bestScore) best = &text, bestScore = score;
    }
    String text(best->c_str());
    benchmark::DoNotOptimize(text);
  }
}

void BM_FolderListing(benchmark::State& state) {
  TheWorld();
  for (auto _ : state) {
    Map<String, bool> languages, others;
    GetLanguageHooks().listLocalizations(languages, others);
    benchmark::DoNotOptimize(others);
  }
}

BENCHMARK(BM_EngineTextLookup);
BENCHMARK(BM_PeerTextLookup);
BENCHMARK(BM_FolderListing);

} // namespace
