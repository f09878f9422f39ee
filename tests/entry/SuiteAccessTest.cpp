// Acquiring and releasing suites, with and without a broker.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "glue/SuiteAccess.h"

namespace {

// A host in a few statics: the broker's answers are set per test.
struct FakeHost {
  // Null makes the broker answer without a suite. It is independent of acquireResult, so a test
  // can combine a given suite with an error code.
  static inline const void* suiteToGive = nullptr;
  static inline HostError acquireResult = kHostErrNone;
  static inline HostError releaseResult = kHostErrNone;
  static inline std::string lastName;
  static inline int32_t lastVersion = 0;
  static inline int releases = 0;

  // Writes the pointer whatever the result is, and keeps the name and version so that a test can
  // check they arrive unchanged.
  static HostError Acquire(const char* name, int32_t version, const void** suite) {
    lastName = name;
    lastVersion = version;
    *suite = suiteToGive;
    return acquireResult;
  }
  static HostError Release(const char* name, int32_t version) {
    lastName = name;
    lastVersion = version;
    // Counted, since the name and version alone could not tell one release from two.
    ++releases;
    return releaseResult;
  }
  // Cuts the text to the size of the message buffer. Passing it through "%s" keeps a percent sign
  // in it from being read as a format.
  static HostError WriteText(char* buffer, const char* text) {
    std::snprintf(buffer, kMessageTextBytes, "%s", text);
    return kHostErrNone;
  }
  // Installed as copyText to catch the wrong callback. It marks the test as failed but returns
  // normally, so the remaining checks still run.
  static HostError RefuseText(char*, const char*) {
    ADD_FAILURE() << "the suite failure is written with printText";
    return kHostErrNone;
  }
};

class SuiteAccessTest : public ::testing::Test {
 protected:
  // The statics of FakeHost survive from one test to the next, so they are put back here. One test
  // also calls this again between its rounds.
  void SetUp() override {
    FakeHost::suiteToGive = nullptr;
    FakeHost::acquireResult = kHostErrNone;
    FakeHost::releaseResult = kHostErrNone;
    FakeHost::lastName.clear();
    FakeHost::lastVersion = 0;
    FakeHost::releases = 0;
    utilities_.printText = &FakeHost::WriteText;
    utilities_.copyText = &FakeHost::RefuseText;
    broker_.acquireSuite = &FakeHost::Acquire;
    broker_.releaseSuite = &FakeHost::Release;
    input_.utilities = &utilities_;
    input_.suiteBroker = &broker_;
    // Starts with bits already set and a message in place, so the tests can see whether a call
    // leaves them alone, adds to them or overwrites them.
    output_.outputFlags = 0x8040;
    std::snprintf(output_.messageText, kMessageTextBytes, "%s", "an earlier message");
  }

  UtilityCallbacks utilities_{};
  SuiteBroker broker_{};
  InputRecord input_{};
  OutputRecord output_{};
  const int table_ = 0;  // stands for a suite's function table
};

// On success the output record stays as it was: no message flag is added and the earlier text
// remains.
TEST_F(SuiteAccessTest, AcquireGivesTheBrokersSuite) {
  FakeHost::suiteToGive = &table_;
  const void* suite = nullptr;
  EXPECT_EQ(AcquireSuite(&input_, &output_, "PF Param Utils Suite", 2, &suite), kHostErrNone);
  EXPECT_EQ(suite, &table_);
  EXPECT_EQ(FakeHost::lastName, "PF Param Utils Suite");
  EXPECT_EQ(FakeHost::lastVersion, 2);
  EXPECT_EQ(output_.outputFlags, 0x8040u);
  EXPECT_STREQ(output_.messageText, "an earlier message");
}

// Only the pointer decides: the broker's own result is not read.
TEST_F(SuiteAccessTest, AcquireSucceedsWhenBrokerReportsErrorButGivesSuite) {
  FakeHost::suiteToGive = &table_;
  FakeHost::acquireResult = kHostErrSuiteUnavailable;
  const void* suite = nullptr;
  EXPECT_EQ(AcquireSuite(&input_, &output_, "PF Group Param Suite", 1, &suite), kHostErrNone);
  EXPECT_EQ(suite, &table_);
  // Tests the one flag bit, because the broker's error must not lead to a message once the suite
  // has been given.
  EXPECT_EQ(output_.outputFlags & kOutputFlagShowMessage, 0u);
}

TEST_F(SuiteAccessTest, AcquireFailsWithoutBrokerOrWithoutSuite) {
  for (bool hasBroker : {false, true}) {
    SCOPED_TRACE(hasBroker ? "broker gives null" : "no broker");
    // The first round leaves its flag and message in output_. Without a fresh start the second
    // round would pass on those leftovers.
    SetUp();
    input_.suiteBroker = hasBroker ? &broker_ : nullptr;
    // Acquisition has to overwrite the pointer with null on failure, so that a caller who tests
    // only the pointer does not go on with an old suite.
    const void* suite = &table_;  // a stale value in the caller's pointer
    EXPECT_EQ(AcquireSuite(&input_, &output_, "PF Pixel Format Suite", 1, &suite),
              kHostErrSuiteUnavailable);
    EXPECT_EQ(suite, nullptr);
    // 0x8040 with 0x100 added gives 0x8140, so the earlier bits survive a failure too.
    EXPECT_EQ(output_.outputFlags, 0x8040u | 0x100u);
    EXPECT_STREQ(output_.messageText, "Not able to acquire VXFX Suite.");
  }
}

// A host without utility callbacks still gets the code and the flag; nothing
// is read through the absent table.
TEST_F(SuiteAccessTest, FailureWithoutUtilitiesStillReports) {
  // Both the broker and the utility table are gone, so there is a failure to report but no
  // printText to write it with. The earlier message therefore stays.
  input_.suiteBroker = nullptr;
  input_.utilities = nullptr;
  const void* suite = nullptr;
  EXPECT_EQ(AcquireSuite(&input_, &output_, "PF Param Utils Suite", 2, &suite),
            kHostErrSuiteUnavailable);
  EXPECT_EQ(ReleaseSuite(&input_, &output_, "PF Param Utils Suite", 2), kHostErrSuiteUnavailable);
  // Two failures have been reported by now. Setting the bit with OR a second time leaves 0x8140
  // unchanged.
  EXPECT_EQ(output_.outputFlags, 0x8040u | 0x100u);
  EXPECT_STREQ(output_.messageText, "an earlier message");
}

// The broker returns kHostErrBadInput here and the caller still gets kHostErrNone: once the broker
// has been called, the release counts as done and no message is raised.
TEST_F(SuiteAccessTest, ReleaseWithBrokerSucceedsWhateverItReturns) {
  FakeHost::releaseResult = kHostErrBadInput;
  EXPECT_EQ(ReleaseSuite(&input_, &output_, "PF Pixel Format Suite", 1), kHostErrNone);
  EXPECT_EQ(FakeHost::releases, 1);
  EXPECT_EQ(FakeHost::lastName, "PF Pixel Format Suite");
  EXPECT_EQ(FakeHost::lastVersion, 1);
  EXPECT_EQ(output_.outputFlags, 0x8040u);
}

// Unlike a broker that returns an error, an absent broker is a failure. Its message says release
// where the one for acquisition says acquire.
TEST_F(SuiteAccessTest, ReleaseWithoutBrokerReports) {
  input_.suiteBroker = nullptr;
  EXPECT_EQ(ReleaseSuite(&input_, &output_, "PF Pixel Format Suite", 1), kHostErrSuiteUnavailable);
  EXPECT_EQ(output_.outputFlags, 0x8040u | 0x100u);
  EXPECT_STREQ(output_.messageText, "Not able to release VXFX Suite.");
}

}  // namespace
