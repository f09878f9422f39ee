// The simulated host's services as an effect sees them: handles, texts,
// parameter definitions and updates, and overlapping render commands.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/PixelFormatCodes.h"
#include "simhost/testing/TestHost.h"

namespace {

using simhost::TestHost;

HostError DoNothing(int32_t, InputRecord*, OutputRecord*, ParameterDefinition**, ImageRecord*) {
  return kHostErrNone;
}

TEST(HostServicesTest, HandlesAreZeroedBlocksAndAccounted) {
  TestHost host(&DoNothing);
  TestHost::CallbackScope scope(host);
  const UtilityCallbacks* utilities = host.input().utilities;

  HostHandle first = utilities->allocateHandle(8);
  HostHandle second = utilities->allocateHandle(24);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(*first, nullptr);
  // A handle is a pointer to the block's pointer, hence the double dereference. Reading one
  // uint64_t covers exactly the 8 bytes requested.
  EXPECT_EQ(*static_cast<uint64_t*>(*first), 0u);
  EXPECT_EQ(host.liveHandles(), 2u);

  utilities->freeHandle(first);
  EXPECT_EQ(host.liveHandles(), 1u);
  utilities->freeHandle(first);  // a second free is noted, not honoured
  EXPECT_EQ(host.liveHandles(), 1u);
  // A failed allocation must return null and leave the live count at 1, the block still held by
  // the second handle.
  host.faults().allocateHandleFails = true;
  EXPECT_EQ(utilities->allocateHandle(8), nullptr);
  EXPECT_EQ(host.liveHandles(), 1u);

  std::vector<int64_t> frees;
  for (const simhost::HostCall& call : host.calls()) {
    if (call.name == "freeHandle") {
      frees.push_back(call.args[1]);
    }
  }
  // The second logged argument tells an honoured free (1) from the repeated one (0), so both calls
  // appear in the log although only one lowered the count.
  EXPECT_THAT(frees, ::testing::ElementsAre(1, 0));
}

// Host texts fit the 256-byte message buffer: a longer text is cut, and
// nothing past the buffer is written.
TEST(HostServicesTest, TextsStopAtTheMessageBuffer) {
  TestHost host(&DoNothing);
  TestHost::CallbackScope scope(host);
  const std::string longText(300, 'x');
  for (auto write : {host.input().utilities->printText, host.input().utilities->copyText}) {
    // The buffer is larger than 256 bytes and filled with '#', so an overrun lands in owned memory
    // and shows up. Of the 300 characters 255 are kept, the terminator takes index 255, and index
    // 256 must still be '#'.
    std::vector<char> buffer(400, '#');
    EXPECT_EQ(write(buffer.data(), longText.c_str()), kHostErrNone);
    EXPECT_EQ(std::string(buffer.data()), std::string(255, 'x'));
    EXPECT_EQ(buffer[256], '#');
  }
}

// A stand-in effect that defines a checkbox and a popup from buffers it
// overwrites right after each call, and hides parameter 2 on the UI update.
HostError DefiningEffect(int32_t command, InputRecord* input, OutputRecord*,
                         ParameterDefinition** parameters, ImageRecord*) {
  if (command == kCmdParameterSetup) {
    char text[32];
    ParameterDefinition definition{};
    definition.identifier = 1;
    definition.parameterType = kParamTypeCheckbox;
    definition.valueArea.checkbox.defaultValue = 1;
    std::strcpy(text, "Label");
    definition.valueArea.checkbox.labelText = text;
    HostError result = input->addParameter(input->effectRef, -1, &definition);
    // The host has to have copied the label by now, because the definition it was given points
    // into this reused local array.
    std::strcpy(text, "overwritten");
    definition = {};
    definition.identifier = 2;
    definition.parameterType = kParamTypePopup;
    definition.valueArea.popup.choiceCount = 2;
    definition.valueArea.popup.defaultChoice = 2;
    std::strcpy(text, "A|B");
    definition.valueArea.popup.choicesText = text;
    // The second parameter is added only if the first was accepted, so the first error is the one
    // returned to the host.
    if (result == kHostErrNone) {
      result = input->addParameter(input->effectRef, -1, &definition);
    }
    std::strcpy(text, "gone");
    return result;
  }
  if (command == kCmdParameterUiUpdate) {
    const void* suite = nullptr;
    input->suiteBroker->acquireSuite(kParamUtilsSuiteName, kParamUtilsSuiteVersion, &suite);
    // The change is made on a copy, so the host's own definition can change only through
    // updateParameterUi.
    ParameterDefinition copy = *parameters[2];
    copy.interfaceFlags |= kInterfaceFlagHidden;
    static_cast<const ParamUtilsSuite2*>(suite)->updateParameterUi(input->effectRef, 2, &copy);
    input->suiteBroker->releaseSuite(kParamUtilsSuiteName, kParamUtilsSuiteVersion);
  }
  return kHostErrNone;
}

// definitions() counts from 0 while parameter() takes the parameter's index, so definitions()[0]
// and parameter(1) describe the same checkbox. The effect sets only default values; the current
// values 1 and 2 must have been filled in from them by the host.
TEST(HostServicesTest, DefinitionsKeepTheirOwnTextsAndStartFromDefaults) {
  TestHost host(&DefiningEffect);
  ASSERT_EQ(host.ParameterSetup(), kHostErrNone);

  ASSERT_EQ(host.definitions().size(), 2u);
  EXPECT_STREQ(host.definitions()[0].valueArea.checkbox.labelText, "Label");
  EXPECT_STREQ(host.definitions()[1].valueArea.popup.choicesText, "A|B");
  EXPECT_EQ(host.parameter(1).valueArea.checkbox.value, 1);
  EXPECT_EQ(host.parameter(2).valueArea.popup.value, 2);
  EXPECT_STREQ(host.parameter(2).valueArea.popup.choicesText, "A|B");
}

// Failing the second call leaves the checkbox as the single stored definition, and the chosen
// error 33 travels back through the effect's return value. The next setup must end with 2
// definitions, not 3, so the leftover from the failed run has to be dropped.
TEST(HostServicesTest, AddParameterFailsAtTheChosenCall) {
  TestHost host(&DefiningEffect);
  host.faults().addParameterFailAt = 2;
  host.faults().addParameterError = 33;
  EXPECT_EQ(host.ParameterSetup(), 33);
  EXPECT_EQ(host.definitions().size(), 1u);

  host.faults().addParameterFailAt = 0;  // counted afresh for each setup
  EXPECT_EQ(host.ParameterSetup(), kHostErrNone);
  EXPECT_EQ(host.definitions().size(), 2u);
}

TEST(HostServicesTest, UiUpdatesAreRecordedAndChangeOnlyPresentation) {
  TestHost host(&DefiningEffect);
  ASSERT_EQ(host.ParameterSetup(), kHostErrNone);
  // Choice 1 differs from the default of 2, so a UI update that reset the value to its default
  // would be caught below.
  host.parameter(2).valueArea.popup.value = 1;  // the user's choice
  ASSERT_EQ(host.UpdateParameterUi(), kHostErrNone);

  const std::vector<simhost::ParameterUpdate> updates = host.parameterUpdates();
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].index, 2);
  EXPECT_EQ(updates[0].definition.interfaceFlags, uint32_t{kInterfaceFlagHidden});
  EXPECT_EQ(host.parameter(2).interfaceFlags, uint32_t{kInterfaceFlagHidden});
  EXPECT_EQ(host.parameter(2).valueArea.popup.value, 1);
  // A count of zero shows that each suite acquired during the update was released again.
  EXPECT_EQ(host.heldSuites(), 0);
}

// A stand-in render: asks the output's format and copies the input layer over
// the output through the host.
HostError CopyingEffect(int32_t command, InputRecord* input, OutputRecord*,
                        ParameterDefinition** parameters, ImageRecord* outputImage) {
  if (command != kCmdRender) {
    return kHostErrNone;
  }
  const void* suite = nullptr;
  input->suiteBroker->acquireSuite(kPixelFormatSuiteName, kPixelFormatSuiteVersion, &suite);
  uint32_t format = 0;
  static_cast<const PixelFormatSuite1*>(suite)->getPixelFormat(outputImage, &format);
  input->suiteBroker->releaseSuite(kPixelFormatSuiteName, kPixelFormatSuiteVersion);
  const ImageRecord& layer = parameters[kParamInput]->valueArea.layer;
  // The rectangle is the full input layer and serves for both images, which suits callers that
  // give input and output the same size.
  const HostRect all{0, 0, layer.width, layer.height};
  input->utilities->copyRegion(input->effectRef, &layer, outputImage, &all, &all);
  // Only the low byte is returned, so the caller must apply the same mask to the format it passed
  // in. The result is therefore not an error code here.
  return static_cast<HostError>(format & 0xFF);  // lets the caller see the format reached us
}

// Eight threads render 20 frames each on one host, even threads in a 4-byte format and odd ones in
// a 16-byte format. If the host mixed up the images or formats of concurrent renders, a frame
// would return the wrong format byte or the wrong pixels.
TEST(HostServicesTest, RendersMayOverlap) {
  TestHost host(&CopyingEffect);
  constexpr int kThreads = 8;
  constexpr int32_t kWidth = 16;
  constexpr int32_t kHeight = 9;
  const uint32_t formats[] = {kPixelFormatBgra8, kPixelFormatVuya32f};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const uint32_t format = formats[t % 2];
      const int32_t bytes = format == kPixelFormatBgra8 ? 4 : 16;
      for (int frame = 0; frame < 20; ++frame) {
        // The fill runs from 0 (thread 0, frame 0) to 159 (thread 7, frame 19), so it fits a byte
        // and no two frames share a value. Pixels taken from another thread's frame would
        // therefore differ.
        std::vector<uint8_t> source(static_cast<size_t>(kWidth * kHeight * bytes),
                                    static_cast<uint8_t>(t * 20 + frame));
        std::vector<uint8_t> target(source.size(), 0);
        const ImageRecord in{source.data(), kWidth * bytes, kWidth, kHeight};
        ImageRecord out{target.data(), kWidth * bytes, kWidth, kHeight};
        const HostError result = host.Render(in, out, format);
        if (result != static_cast<HostError>(format & 0xFF) || target != source) {
          // Each thread writes only its own element and the vector is never resized, so no lock is
          // needed. Failures are counted here and asserted after the joins.
          ++failures[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_THAT(failures, ::testing::Each(0));
  EXPECT_EQ(host.heldSuites(), 0);
}

}  // namespace
