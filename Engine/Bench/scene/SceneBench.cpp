// Agents and nodes against their peers: finding an agent by name among
// 10,000 (hits and misses) against std::map keyed by the same 64-bit
// Symbols, with the allocations of the timed loop counted; and moving the
// roots of 200 chains of 60 nodes, then reading every leaf's world
// transform, against an inline loop composing the same local transforms.
#include "../core/AllocationCount.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <vector>

namespace {

constexpr int kAgents = 10000;
constexpr int kQueries = 4096;

// 10,000 agents and queries: every other one a hit, the rest misses.
struct Agents {
  std::vector<Ptr<Agent>> agents;
  std::map<uint64_t, Agent*> peer;
  std::vector<Symbol> queries;

  Agents() {
    char name[32];
    for (int i = 0; i < kAgents; ++i) {
      std::snprintf(name, sizeof name, "agent_%05d", i);
      agents.push_back(Agent::Create(name, nullptr));
      peer.emplace(agents.back()->GetNameSymbol().GetCRC(), agents.back().Get());
    }
    std::mt19937 random(7);
    for (int i = 0; i < kQueries; ++i) {
      std::snprintf(name, sizeof name, i % 2 ? "absent_%05d" : "AGENT_%05d", int(random() % kAgents));
      queries.push_back(Symbol(name));
    }
  }
  ~Agents() {
    for (Ptr<Agent>& agent : agents) Agent::Delete(agent);
  }
};

Agents& TheAgents() {
  static Agents agents;
  return agents;
}

void BM_FindAgent(benchmark::State& state) {
  Agents& a = TheAgents();
  const long before = bench::AllocationCount();
  size_t found = 0;
  for (auto _ : state)
    for (const Symbol& q : a.queries) found += Agent::FindAgent(q) != nullptr;
  state.counters["allocations"] = double(bench::AllocationCount() - before);
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_FindAgent);

void BM_FindAgent_StdMapPeer(benchmark::State& state) {
  Agents& a = TheAgents();
  size_t found = 0;
  for (auto _ : state)
    for (const Symbol& q : a.queries) {
      auto it = a.peer.find(q.GetCRC());
      found += it != a.peer.end() && it->second;
    }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_FindAgent_StdMapPeer);

constexpr int kChains = 200;
constexpr int kDepth = 60;

Quaternion SmallTurn(std::mt19937& random) {
  auto u = [&] { return float(random() % 1000) / 1000.0f - 0.5f; };
  Quaternion q(u() * 0.2f, u() * 0.2f, u() * 0.2f, 1.0f);
  q.Normalize();
  return q;
}

// 200 chains of 60 nodes with random local placements.
struct Chains {
  std::vector<Ptr<Node>> nodes; // chain by chain, root first
  std::vector<Transform> locals;

  Chains() {
    std::mt19937 random(3);
    for (int c = 0; c < kChains; ++c) {
      for (int d = 0; d < kDepth; ++d) {
        Ptr<Node> node = Node::Create();
        node->mLocalQuat = SmallTurn(random);
        node->mLocalPos = Vector3(float(random() % 7), float(random() % 5), 1.0f);
        if (d > 0) node->AttachTo(nodes.back().Get(), false);
        locals.push_back(Transform(node->mLocalQuat, node->mLocalPos));
        nodes.push_back(node);
      }
    }
  }
  ~Chains() {
    // Leaves first, so each node goes with its last reference.
    while (!nodes.empty()) nodes.pop_back();
  }
};

void BM_MoveRootsReadLeaves(benchmark::State& state) {
  Chains chains;
  float sum = 0.0f, step = 0.0f;
  for (auto _ : state) {
    step += 0.001f;
    for (int c = 0; c < kChains; ++c) chains.nodes[c * kDepth]->SetLocalPosition(Vector3(step, 0.0f, 0.0f));
    for (int c = 0; c < kChains; ++c) sum += chains.nodes[c * kDepth + kDepth - 1]->GetGlobalTransform().mTrans.x;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kChains * kDepth);
}
BENCHMARK(BM_MoveRootsReadLeaves);

void BM_MoveRootsReadLeaves_InlinePeer(benchmark::State& state) {
  Chains chains;
  std::vector<Transform> locals = chains.locals;
  float sum = 0.0f, step = 0.0f;
  for (auto _ : state) {
    step += 0.001f;
    for (int c = 0; c < kChains; ++c) locals[c * kDepth].mTrans = Vector3(step, 0.0f, 0.0f);
    for (int c = 0; c < kChains; ++c) {
      Quaternion q = locals[c * kDepth].mRot;
      Vector3 p = locals[c * kDepth].mTrans;
      for (int d = 1; d < kDepth; ++d) {
        const Transform& local = locals[c * kDepth + d];
        p = p + q.Rotate(local.mTrans);
        q = q * local.mRot;
      }
      sum += p.x;
      benchmark::DoNotOptimize(q);
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kChains * kDepth);
}
BENCHMARK(BM_MoveRootsReadLeaves_InlinePeer);

} // namespace
