// The built module loaded by path and driven by a simulated host, as a real
// host does it.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simhost/LoadedModule.h"
#include "simhost/testing/TestHost.h"

class ModuleHostTest : public ::testing::Test {
 protected:
  simhost::LoadedModule module_{VL_MODULE_PATH};
  simhost::TestHost host_{module_.effectMain()};
};
