// A host that breaks its side of the interface (a null function slot, a
// handle without a block, a format query that fails, a second setup without
// shutdown) gets an error code, never a crash, a leak or a wrong frame
// reported as success. Every case goes through the built module file.
#include <cstdint>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "host/ParameterDefinition.h"
#include "host/PixelFormatCodes.h"
#include "tests/entry/ModuleHostFixture.h"

namespace {

using ::testing::ElementsAre;

constexpr const char kSetupFailed[] = "VideoLimiter could not be initialized.";

// The result of each command of a host's whole sequence.
struct SequenceResults {
  HostError setup;
  HostError parameters;
  HostError visibility;
  HostError render;
  HostError shutdown;
};

struct NullSlotCase {
  const char* slot;
  SequenceResults expected;
};

constexpr HostError kOk = kHostErrNone;
constexpr HostError kBad = kHostErrBadInput;
constexpr HostError kNoSuite = kHostErrSuiteUnavailable;

// What each command gives when one slot is null. A command that cannot do
// its work without the slot refuses it (514) before it changes anything; a
// broker without both of its functions counts as no broker (516 from the
// commands that need a suite).
const NullSlotCase kNullSlotCases[] = {
    {"addParameter", {kOk, kBad, kOk, kOk, kOk}},
    {"registerStrings", {kBad, kBad, kOk, kOk, kOk}},
    {"lookupString", {kOk, kBad, kOk, kOk, kOk}},
    {"releaseStrings", {kBad, kBad, kOk, kOk, kOk}},
    {"copyRegion", {kOk, kOk, kOk, kBad, kOk}},
    {"allocateHandle", {kBad, kBad, kOk, kOk, kOk}},
    {"freeHandle", {kBad, kBad, kOk, kOk, kOk}},
    {"printText", {kOk, kOk, kOk, kOk, kOk}},
    {"copyText", {kOk, kBad, kOk, kOk, kOk}},
    {"acquireSuite", {kOk, kNoSuite, kOk, kNoSuite, kOk}},
    {"releaseSuite", {kOk, kNoSuite, kOk, kNoSuite, kOk}},
    {"addSupportedPixelFormat", {kBad, kBad, kOk, kOk, kOk}},
    {"clearSupportedPixelFormats", {kBad, kBad, kOk, kOk, kOk}},
    {"getPixelFormat", {kOk, kOk, kOk, kBad, kOk}},
    {"defineGroup", {kOk, kBad, kOk, kOk, kOk}},
    {"updateParameterUi", {kOk, kOk, kBad, kOk, kOk}},
};

void PrintTo(const NullSlotCase& c, std::ostream* out) {
  *out << c.slot;
}

class NullSlotTest : public ModuleHostTest, public ::testing::WithParamInterface<NullSlotCase> {};

// The whole sequence with one slot null, split view on so the region copy is
// asked for too. Nothing may be left behind: no handle, no table, no suite.
TEST_P(NullSlotTest, EveryCommandRefusesOrCopesAndNothingIsLeftBehind) {
  const NullSlotCase& c = GetParam();
  host_.faults().nullSlots = {c.slot};
  SequenceResults results{};
  results.setup = host_.GlobalSetup();
  results.parameters = host_.ParameterSetup();
  results.visibility = host_.UpdateParameterUi();

  host_.parameter(kParamShowSplitView).valueArea.checkbox.value = 1;
  host_.parameter(kParamSplitViewLayout).valueArea.popup.value = 2;
  host_.parameter(kParamSplitViewPercent).valueArea.slider.value = 50.0;
  // 8 x 4 pixels of four floats.
  std::vector<unsigned char> source(8 * 16 * 4, 0x40);
  std::vector<unsigned char> output(source.size(), 0xC3);
  const std::vector<unsigned char> untouched = output;
  ImageRecord sourceImage{source.data(), 8 * 16, 8, 4};
  ImageRecord outputImage{output.data(), 8 * 16, 8, 4};
  results.render = host_.Render(sourceImage, outputImage, kPixelFormatVuya32f);
  if (results.render == kHostErrBadInput) {
    EXPECT_TRUE(output == untouched) << "a refused frame is left as the host gave it";
  }
  results.shutdown = host_.GlobalShutdown();

  EXPECT_EQ(results.setup, c.expected.setup);
  EXPECT_EQ(results.parameters, c.expected.parameters);
  EXPECT_EQ(results.visibility, c.expected.visibility);
  EXPECT_EQ(results.render, c.expected.render);
  EXPECT_EQ(results.shutdown, c.expected.shutdown);
  EXPECT_EQ(host_.liveHandles(), 0u);
  EXPECT_EQ(host_.liveRegistrations(), 0u);
  EXPECT_EQ(host_.heldSuites(), 0);
  EXPECT_EQ(host_.output().globalHandle, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Slots, NullSlotTest, ::testing::ValuesIn(kNullSlotCases),
                         [](const auto& info) { return std::string(info.param.slot); });

// Every slot the host fills is in the table above.
TEST(NullSlotCases, CoverEveryHostFunctionSlot) {
  std::set<std::string> covered;
  for (const NullSlotCase& c : kNullSlotCases) {
    covered.insert(c.slot);
  }
  EXPECT_EQ(covered, simhost::kHostFunctionSlots);
}

using BrokenHostTest = ModuleHostTest;

// A refused setup tells the user through the failure path's message when the
// host can write it, and leaves the host's version and flags alone.
TEST_F(BrokenHostTest, ARefusedSetupShowsTheSetupMessage) {
  host_.output().version = 0x1234;
  host_.faults().nullSlots = {"clearSupportedPixelFormats"};
  EXPECT_EQ(host_.GlobalSetup(), kHostErrBadInput);
  EXPECT_EQ(host_.output().outputFlags, 0x100u);
  EXPECT_STREQ(host_.output().messageText, kSetupFailed);
  EXPECT_EQ(host_.output().version, 0x1234);
  EXPECT_TRUE(host_.supportedFormats().empty());
  EXPECT_EQ(host_.heldSuites(), 0);
}

// A handle whose cell holds no block is no handle: it goes back, and so does
// the table just registered.
TEST_F(BrokenHostTest, AHandleWithoutABlockIsGivenBackAndSetupFails) {
  host_.faults().allocateHandleGivesNullBlock = true;
  EXPECT_EQ(host_.GlobalSetup(), kHostErrNoHandle);
  EXPECT_THAT(host_.CallNames(), ElementsAre("registerStrings", "allocateHandle", "freeHandle",
                                             "releaseStrings", "copyText"));
  EXPECT_EQ(host_.CallsNamed("freeHandle")[0].args[1], 1);  // the handle was live
  EXPECT_EQ(host_.liveHandles(), 0u);
  EXPECT_EQ(host_.liveRegistrations(), 0u);
  EXPECT_EQ(host_.output().globalHandle, nullptr);
  EXPECT_STREQ(host_.output().messageText, kSetupFailed);
  EXPECT_EQ(host_.ParameterSetup(), kHostErrBadInput);
}

// A second setup without shutdown gives the first block and table back
// before making new ones: the host holds one of each, as after one setup.
TEST_F(BrokenHostTest, ASecondSetupReleasesTheFirstBlockAndTable) {
  ASSERT_EQ(host_.GlobalSetup(), kHostErrNone);
  const int64_t firstHandle = host_.CallsNamed("allocateHandle")[0].args[1];
  const int64_t firstTable = host_.CallsNamed("registerStrings")[0].args[1];
  host_.ClearCalls();

  ASSERT_EQ(host_.GlobalSetup(), kHostErrNone);
  EXPECT_EQ(host_.liveHandles(), 1u);
  EXPECT_EQ(host_.liveRegistrations(), 1u);
  ASSERT_EQ(host_.CallsNamed("releaseStrings").size(), 1u);
  EXPECT_EQ(host_.CallsNamed("releaseStrings")[0].args[0], firstTable);
  ASSERT_EQ(host_.CallsNamed("freeHandle").size(), 1u);
  EXPECT_EQ(host_.CallsNamed("freeHandle")[0].args, (std::vector<int64_t>{firstHandle, 1}));
  EXPECT_EQ(*static_cast<void**>(*host_.output().globalHandle), host_.stringTable());
  EXPECT_EQ(host_.supportedFormats().size(), 8u);

  EXPECT_EQ(host_.ParameterSetup(), kHostErrNone);
  EXPECT_EQ(host_.GlobalShutdown(), kHostErrNone);
  EXPECT_EQ(host_.liveHandles(), 0u);
  EXPECT_EQ(host_.liveRegistrations(), 0u);
}

}  // namespace
