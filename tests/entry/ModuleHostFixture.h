// The built module loaded by path and driven by a simulated host, as a real
// host does it.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simhost/LoadedModule.h"
#include "simhost/SimulatedHost.h"

class ModuleHostTest : public ::testing::Test {
 protected:
  simhost::LoadedModule module_{VL_MODULE_PATH};
  simhost::SimulatedHost host_{module_.effectMain()};

  // The names of the host calls made so far, in order.
  std::vector<std::string> CallNames() const {
    std::vector<std::string> names;
    for (const simhost::HostCall& call : host_.calls()) {
      names.push_back(call.name);
    }
    return names;
  }

  std::vector<simhost::HostCall> CallsNamed(const std::string& name) const {
    std::vector<simhost::HostCall> matching;
    for (const simhost::HostCall& call : host_.calls()) {
      if (call.name == name) {
        matching.push_back(call);
      }
    }
    return matching;
  }
};
