#pragma once
// Skeletons written by the independent python writer
// (Engine/Tests/oracles/skeleton_stream.py), loaded through the engine's
// own serialisation.
#include "animation/Skeleton.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/MetaTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <string>

namespace animtest {

// Loads the writer's skeleton of that name; false on a stream error.
inline bool LoadOracleSkeleton(const std::string& name, Skeleton& skeleton) {
  auto result = testsupport::RunPython({"Engine/Tests/oracles/skeleton_stream.py", name});
  EXPECT_EQ(result.exitCode, 0);
  metatest::OptionFile file(metatest::FromHex(result.out), true, true);
  MetaStream stream;
  EXPECT_TRUE(stream.ReadHeader(&file, eMetaStreamMode_Read));
  PerformMetaOperation(&skeleton, GetMetaClassDescription<Skeleton>(), nullptr, eMetaOperation_Serialize, &stream);
  return !stream.HasError();
}

} // namespace animtest
