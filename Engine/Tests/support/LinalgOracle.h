#pragma once
// Requests to the numpy oracle Engine/Tests/oracles/linalg.py, sent in one
// batch, each with the check of its answer.
#include "support/TestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace linalgtest {

// One request to the oracle and the check of its answer.
struct Request {
  std::string line;
  std::function<void(const std::vector<double>&)> check;
};

class Batch {
public:
  // Another oracle of the same request-per-line form may stand in.
  explicit Batch(const char* script = "Engine/Tests/oracles/linalg.py") : mScript(script) {}

  void Add(const char* op, const std::vector<float>& args, std::function<void(const std::vector<double>&)> check) {
    std::string line = op;
    char buf[32];
    for (float f : args) {
      std::snprintf(buf, sizeof buf, " %.9g", static_cast<double>(f));
      line += buf;
    }
    mRequests.push_back({line, std::move(check)});
  }

  void Run() {
    std::string input;
    for (const auto& r : mRequests) input += r.line + "\n";
    auto result = testsupport::RunPython({mScript}, {}, input);
    ASSERT_EQ(result.exitCode, 0);
    std::istringstream lines(result.out);
    std::string line;
    for (const auto& r : mRequests) {
      ASSERT_TRUE(std::getline(lines, line)) << r.line;
      std::istringstream nums(line);
      std::vector<double> v;
      for (double d; nums >> d;) v.push_back(d);
      SCOPED_TRACE(r.line);
      r.check(v);
    }
  }

private:
  std::string mScript;
  std::vector<Request> mRequests;
};

// Relative to the size of the expected values, as single precision allows.
inline void ExpectClose(const std::vector<float>& got, const std::vector<double>& want, double tolerance) {
  ASSERT_EQ(got.size(), want.size());
  double scale = 1.0;
  for (double w : want) scale = std::max(scale, std::fabs(w));
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tolerance * scale) << "element " << i;
}

} // namespace linalgtest
