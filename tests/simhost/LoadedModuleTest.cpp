// Loading module files the way a host does.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "simhost/LoadedModule.h"

namespace {

TEST(LoadedModuleTest, FindsTheEntryPointOfTheBuiltModule) {
  simhost::LoadedModule module(VL_MODULE_PATH);
  EXPECT_NE(module.effectMain(), nullptr);

  simhost::LoadedModule moved(std::move(module));
  EXPECT_NE(moved.effectMain(), nullptr);
  EXPECT_EQ(module.effectMain(), nullptr);  // NOLINT: the moved-from module must hold nothing
}

TEST(LoadedModuleTest, MissingFileIsReportedWithItsPath) {
  try {
    simhost::LoadedModule module("/nonexistent/NoSuchEffect.so");
    FAIL() << "loading a missing file succeeded";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("/nonexistent/NoSuchEffect.so"), std::string::npos);
  }
}

}  // namespace
