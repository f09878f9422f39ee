// The built module loaded by path and driven by the simulated host, with global
// setup done so the string table is registered, as a host does before it asks
// for the parameters.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/ParameterDefinition.h"
#include "simhost/LoadedModule.h"
#include "simhost/testing/TestHost.h"

// The host sees records as bytes: every byte counts, padding and unused value
// area included.
inline bool SameBytes(const ParameterDefinition& a, const ParameterDefinition& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;  // NOLINT(bugprone-suspicious-memory-comparison)
}

class ParameterModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host_.GlobalSetup(), kHostErrNone);
    host_.ClearCalls();
  }

  simhost::LoadedModule module_{VL_MODULE_PATH};
  simhost::TestHost host_{module_.effectMain()};
};
