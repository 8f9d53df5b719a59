// The frame's pass over 200 displayed subtitles whose controllers hold
// their contribution (no edge, so no script is called), against a
// hand-written loop reading the same controllers' effective contributions.
#include "animation/controller/PlaybackController.h"
#include "core/Periodic.h"
#include "language/Subtitle.h"
#include "meta/IntrinsicMeta.h"
#include "resource/ObjCacheMgr.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

namespace {

constexpr int kSubtitles = 200;

struct Lines {
  Lines() {
    RegisterIntrinsicMetaOperations();
    for (int i = 0; i < kSubtitles; ++i) {
      controllers.emplace_back(new PlaybackController);
      controllers.back()->mEffectiveContribution = 1.0f;
      subtitles.push_back(std::make_unique<Subtitle>());
      subtitles.back()->DisplayLanguageResource(controllers.back(), Handle<LanguageResource>());
      subtitles.back()->Update(); // on from now: no further edge
    }
  }
  ~Lines() {
    subtitles.clear();
    controllers.clear();
  }
  ObjCacheMgr cache;
  std::vector<Ptr<PlaybackController>> controllers;
  std::vector<std::unique_ptr<Subtitle>> subtitles;
};

void BM_SubtitlePass(benchmark::State& state) {
  Lines lines;
  // The frame's walk: every Periodic (here only the subtitles).
  for (auto _ : state) Periodic::CallAll();
  benchmark::ClobberMemory();
}
BENCHMARK(BM_SubtitlePass);

void BM_SubtitlePassPeer(benchmark::State& state) {
  Lines lines;
  std::vector<float> last(kSubtitles, 1.0f);
  for (auto _ : state) {
    for (size_t i = 0; i < lines.controllers.size(); ++i) {
      const PlaybackController& c = *lines.controllers[i];
      const float now = (c.GetFlags() & PlaybackController::kMuted) ? 0.0f : c.mEffectiveContribution;
      if ((last[i] <= 0.0f) != (now <= 0.0f)) benchmark::DoNotOptimize(i);
      last[i] = now;
    }
    benchmark::DoNotOptimize(last.data());
  }
}
BENCHMARK(BM_SubtitlePassPeer);

} // namespace
