// Global setup and shutdown through the loaded module.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/entry/ModuleHostFixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Both texts are compared whole with what lands in messageText, so a change of wording in the
// effect has to be repeated here.
constexpr const char kSetupFailed[] = "VideoLimiter could not be initialized.";
constexpr const char kAcquireFailed[] = "Not able to acquire VXFX Suite.";

using GlobalSetupTest = ModuleHostTest;

// Pins the complete successful setup: the records it fills, the block it keeps and the exact order
// of host calls. A call added, dropped or moved in the effect fails here even if the final state
// is the same.
TEST_F(GlobalSetupTest, RegistersStatesAndDeclaresFormatsInOrder) {
  host_.output().outputFlags = 0x3;  // the host's own bits stay
  ASSERT_EQ(host_.GlobalSetup(), kHostErrNone);

  EXPECT_EQ(host_.output().version, 0x80002);
  // Setup adds its bits with OR: 0x3 from the host and 0x8040 from the effect give 0x8043. A plain
  // assignment would lose the 0x3.
  EXPECT_EQ(host_.output().outputFlags, 0x3u | 0x8040u);
  ASSERT_NE(host_.output().globalHandle, nullptr);
  // The handle has to appear in the input record too, since shutdown takes it from there: a later
  // test shuts down with no output record at all.
  EXPECT_EQ(host_.input().globalHandle, host_.output().globalHandle);
  EXPECT_EQ(host_.liveHandles(), 1u);
  // The suite is borrowed for setup only. What outlives the call is one handle and the registered
  // table.
  EXPECT_EQ(host_.heldSuites(), 0);

  // The block holds the handle the host gave for the table.
  ASSERT_NE(host_.stringTable(), nullptr);
  // A handle points to a pointer to the block, so the first dereference gives the block and the
  // second reads its first field, the table.
  EXPECT_EQ(*static_cast<void**>(*host_.output().globalHandle), host_.stringTable());

  // The table is registered before the block that stores it is allocated. The format list is
  // cleared before the eight additions, and the suite is released only after the last of them.
  EXPECT_THAT(
      host_.CallNames(),
      ElementsAre("registerStrings", "allocateHandle", "acquireSuite", "clearSupportedPixelFormats",
                  "addSupportedPixelFormat", "addSupportedPixelFormat", "addSupportedPixelFormat",
                  "addSupportedPixelFormat", "addSupportedPixelFormat", "addSupportedPixelFormat",
                  "addSupportedPixelFormat", "addSupportedPixelFormat", "releaseSuite"));
  // The same value shows up again as the registration's magic in the descriptor test.
  EXPECT_EQ(host_.calls()[0].args[0], 4321);
  EXPECT_EQ(host_.calls()[1].args[0], 8);
  EXPECT_EQ(host_.calls()[2].text, "PF Pixel Format Suite");
  EXPECT_EQ(host_.calls()[2].args[0], 1);
  EXPECT_EQ(host_.calls().back().text, "PF Pixel Format Suite");
  EXPECT_EQ(host_.calls().back().args[0], 1);
  // ElementsAre compares position by position, so the order in which the formats are declared is
  // fixed as well as their set.
  EXPECT_THAT(host_.supportedFormats(),
              ElementsAre(0x61724742u, 0x61795556u, 0x61595576u, 0x61726742u, 0x61797556u,
                          0x61726762u, 0x61797576u, 0x41595556u));
}

// Looks at the registration from the host's side. The entry count of 24 includes the terminator,
// which leaves 23 default texts.
TEST_F(GlobalSetupTest, HandsTheHostItsDescriptor) {
  ASSERT_EQ(host_.GlobalSetup(), kHostErrNone);
  const std::optional<simhost::StringRegistration> registration = host_.registration();
  ASSERT_TRUE(registration.has_value());
  EXPECT_EQ(registration->tag, "FX");
  EXPECT_EQ(registration->entryCount, 24u);
  EXPECT_EQ(registration->magic, 4321);
  EXPECT_EQ(registration->defaultTexts.size(), 23u);
  // The last entry is the terminator: a null text, two slots with all bits set and a zero slot.
  EXPECT_THAT(registration->lastEntry, ElementsAre(0u, ~uint64_t{0}, ~uint64_t{0}, 0u));
}

// With no translation every lookup gives the default text, never the key; a
// translation replaces exactly its entry.
TEST_F(GlobalSetupTest, LookupsGiveDefaultTextsOrTheirTranslation) {
  ASSERT_EQ(host_.GlobalSetup(), kHostErrNone);
  // Only entry 5 is translated. Entry 6 is read below to show that its neighbour keeps its
  // default.
  host_.SetTranslation(5, "Luminanz Min");
  simhost::SimulatedHost::CallbackScope scope(host_);
  const StringTableRef table = host_.stringTable();
  for (int32_t index = 0; index < 23; ++index) {
    const std::string text = host_.input().lookupString(table, index, 0, 0);
    // A table entry has the form key=default, with a key that starts with "$$$/". Finding neither
    // that prefix nor an equals sign shows that the key was cut off completely.
    EXPECT_EQ(text.find("$$$/"), std::string::npos) << index;
    EXPECT_EQ(text.find('='), std::string::npos) << index;
    EXPECT_FALSE(text.empty()) << index;
  }
  EXPECT_STREQ(host_.input().lookupString(table, 5, 0, 0), "Luminanz Min");
  EXPECT_STREQ(host_.input().lookupString(table, 6, 0, 0), "Luma Max");
  EXPECT_STREQ(host_.input().lookupString(table, 3, 0, 0), "Horizontal|Vertical");
  // The default text of entry 22 is a single space, so the loop above may ask for a text that is
  // not empty, but not for a visible one.
  EXPECT_STREQ(host_.input().lookupString(table, 22, 0, 0), " ");
}

// The host's code, 77, comes back unchanged. The version keeps its 0x1234 and the flags hold 0x100
// alone, without 0x8040, so the records are filled in only after registration succeeds; copyText
// is called just to write the message.
TEST_F(GlobalSetupTest, FailedRegistrationStopsBeforeAnythingElse) {
  host_.output().version = 0x1234;
  host_.faults().registerStringsError = 77;
  EXPECT_EQ(host_.GlobalSetup(), 77);

  EXPECT_THAT(host_.CallNames(), ElementsAre("registerStrings", "copyText"));
  EXPECT_EQ(host_.output().outputFlags, 0x100u);
  EXPECT_STREQ(host_.output().messageText, kSetupFailed);
  EXPECT_EQ(host_.output().version, 0x1234);
  EXPECT_EQ(host_.output().globalHandle, nullptr);
  EXPECT_EQ(host_.liveHandles(), 0u);
}

// Whatever a failing registerStrings leaves in the slot is given back.
TEST_F(GlobalSetupTest, FailedRegistrationReleasesWhatTheSlotKept) {
  host_.faults().registerStringsError = 9;
  host_.faults().registerStringsKeepsSlot = true;
  EXPECT_EQ(host_.GlobalSetup(), 9);

  EXPECT_THAT(host_.CallNames(), ElementsAre("registerStrings", "releaseStrings", "copyText"));
  // The release must receive the value left in the slot; a zero would mean that the slot had been
  // cleared before it was given back.
  EXPECT_NE(host_.CallsNamed("releaseStrings")[0].args[0], 0);
  EXPECT_STREQ(host_.output().messageText, kSetupFailed);
}

// The refusal comes at the second step, so the first has to be undone: the table just registered
// is released before the message is written. Neither record may be left with a handle, and the
// version stays at its initial 0.
TEST_F(GlobalSetupTest, RefusedHandleReleasesTheTableAndReportsNoHandle) {
  host_.faults().allocateHandleFails = true;
  EXPECT_EQ(host_.GlobalSetup(), kHostErrNoHandle);

  EXPECT_THAT(host_.CallNames(),
              ElementsAre("registerStrings", "allocateHandle", "releaseStrings", "copyText"));
  // args[1] of the registerStrings call is the table handle the host gave out. Comparing it with
  // the argument of releaseStrings proves that this very table went back, not merely that some
  // release took place.
  const int64_t registered = host_.CallsNamed("registerStrings")[0].args[1];
  ASSERT_NE(registered, 0);
  EXPECT_EQ(host_.CallsNamed("releaseStrings")[0].args[0], registered);
  EXPECT_FALSE(host_.registration().has_value());
  EXPECT_EQ(host_.output().outputFlags, 0x100u);
  EXPECT_STREQ(host_.output().messageText, kSetupFailed);
  EXPECT_EQ(host_.output().version, 0);
  EXPECT_EQ(host_.output().globalHandle, nullptr);
  EXPECT_EQ(host_.input().globalHandle, nullptr);
}

// Without the pixel-format suite setup still succeeds, keeps its block and
// table, declares nothing and tells the user.
struct MissingSuiteCase {
  const char* label;
  // True takes the broker away; false keeps the broker but makes this one suite unavailable. Both
  // ways must end in the same state.
  bool noBroker;
};

class MissingPixelFormatSuiteTest : public ModuleHostTest,
                                    public ::testing::WithParamInterface<MissingSuiteCase> {};

// The flags come to 0x8140: the 0x8040 of a normal setup plus 0x100 for the message. The return
// code alone would not tell this apart from a complete setup.
TEST_P(MissingPixelFormatSuiteTest, SetupSucceedsWithMessage) {
  if (GetParam().noBroker) {
    host_.faults().noBroker = true;
  } else {
    host_.faults().unavailableSuites.insert("PF Pixel Format Suite");
  }
  EXPECT_EQ(host_.GlobalSetup(), kHostErrNone);

  EXPECT_EQ(host_.output().outputFlags, 0x8040u | 0x100u);
  EXPECT_STREQ(host_.output().messageText, kAcquireFailed);
  EXPECT_EQ(host_.output().version, 0x80002);
  EXPECT_NE(host_.output().globalHandle, nullptr);
  EXPECT_EQ(host_.liveHandles(), 1u);
  EXPECT_NE(host_.stringTable(), nullptr);
  EXPECT_THAT(host_.supportedFormats(), IsEmpty());
  // No suite was obtained, so a release here would give back something never held.
  EXPECT_THAT(host_.CallsNamed("releaseSuite"), IsEmpty());
  EXPECT_THAT(host_.CallsNamed("clearSupportedPixelFormats"), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Suites, MissingPixelFormatSuiteTest,
                         ::testing::Values(MissingSuiteCase{"NoBroker", true},
                                           MissingSuiteCase{"BrokerGivesNull", false}),
                         [](const auto& info) { return std::string(info.param.label); });

// Only the pointer decides: a broker that reports an error yet hands out the
// suite has given it.
TEST_F(GlobalSetupTest, SuiteGivenDespiteErrorCountsAsAcquired) {
  // The eight formats and the held count of 0 show that such a suite is both used and released
  // like any other.
  host_.faults().acquireReportsErrorButGivesSuite = true;
  EXPECT_EQ(host_.GlobalSetup(), kHostErrNone);
  EXPECT_EQ(host_.output().outputFlags, 0x8040u);
  EXPECT_EQ(host_.supportedFormats().size(), 8u);
  EXPECT_EQ(host_.heldSuites(), 0);
}

// The table is released before the block is freed, because the block is where its handle is
// stored; in the opposite order the handle would be read from freed memory.
TEST_F(GlobalSetupTest, ShutdownGivesEverythingBack) {
  ASSERT_EQ(host_.GlobalSetup(), kHostErrNone);
  // Read before ClearCalls, which drops the record of the registration. After the clearing,
  // CallNames lists the calls of shutdown alone.
  const int64_t table = host_.CallsNamed("registerStrings")[0].args[1];
  host_.ClearCalls();

  EXPECT_EQ(host_.GlobalShutdown(), kHostErrNone);

  EXPECT_THAT(host_.CallNames(), ElementsAre("releaseStrings", "freeHandle"));
  EXPECT_EQ(host_.CallsNamed("releaseStrings")[0].args[0], table);
  EXPECT_EQ(host_.CallsNamed("freeHandle")[0].args[1], 1);  // the handle was live
  EXPECT_EQ(host_.input().globalHandle, nullptr);
  EXPECT_EQ(host_.output().globalHandle, nullptr);
  EXPECT_EQ(host_.liveHandles(), 0u);
  EXPECT_FALSE(host_.registration().has_value());
}

// After a failed setup the host may still send shutdown: there is nothing of
// ours to give back, and nothing of the host's is touched.
TEST_F(GlobalSetupTest, ShutdownWithoutBlockTouchesNothing) {
  host_.faults().registerStringsError = 3;
  ASSERT_EQ(host_.GlobalSetup(), 3);
  // Removes the calls of the failed setup, so that the empty list below speaks for shutdown only.
  host_.ClearCalls();

  EXPECT_EQ(host_.GlobalShutdown(), kHostErrNone);
  EXPECT_THAT(host_.CallNames(), IsEmpty());
  EXPECT_EQ(host_.liveHandles(), 0u);
}

// Something left behind by one round adds up: one handle kept per round would show as three at the
// end. The asserts inside the loop stop at the first round that fails.
TEST_F(GlobalSetupTest, SetupAndShutdownRepeat) {
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(host_.GlobalSetup(), kHostErrNone);
    ASSERT_EQ(host_.GlobalShutdown(), kHostErrNone);
  }
  EXPECT_EQ(host_.liveHandles(), 0u);
  EXPECT_FALSE(host_.registration().has_value());
}

}  // namespace

namespace {

// A host that breaks its side of the interface gets an error code, never a
// crash: no record, no utility table, no output record at shutdown.
TEST_F(GlobalSetupTest, MissingRecordsAreRefusedNotRead) {
  // Goes to effectMain directly, so that single records can be left out. The image is real
  // throughout, which leaves the missing record or table as the reason for the refusal.
  ImageRecord image{};
  EXPECT_EQ(module_.effectMain()(kCmdGlobalSetup, nullptr, &host_.output(), nullptr, &image),
            kHostErrBadInput);
  EXPECT_EQ(module_.effectMain()(kCmdGlobalSetup, &host_.input(), nullptr, nullptr, &image),
            kHostErrBadInput);
  EXPECT_EQ(module_.effectMain()(kCmdGlobalShutdown, nullptr, &host_.output(), nullptr, &image),
            kHostErrBadInput);
  // A copy with just the utility table removed; the host's own record stays intact for the real
  // setup further down.
  InputRecord noUtilities = host_.input();
  noUtilities.utilities = nullptr;
  EXPECT_EQ(module_.effectMain()(kCmdGlobalSetup, &noUtilities, &host_.output(), nullptr, &image),
            kHostErrBadInput);
  // Checked before the good setup below, which allocates a handle of its own and would hide one
  // left by a refused call.
  EXPECT_EQ(host_.liveHandles(), 0u);

  // Shutdown without an output record still gives everything back.
  ASSERT_EQ(host_.GlobalSetup(), kHostErrNone);
  // The direct call bypasses host_ but still reaches its callbacks to release the table and free
  // the handle, so the scope is opened by hand and lasts until the end of the test.
  const simhost::SimulatedHost::CallbackScope scope(host_);
  EXPECT_EQ(module_.effectMain()(kCmdGlobalShutdown, &host_.input(), nullptr, nullptr, &image),
            kHostErrNone);
  EXPECT_EQ(host_.liveHandles(), 0u);
  EXPECT_FALSE(host_.registration().has_value());
}

}  // namespace
