// EffectMain against stand-in handlers: each answered command reaches its own
// handler with the host's arguments, the handler's result comes back unchanged,
// and nothing a handler throws reaches the host.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "entry/GlobalCommands.h"
#include "params/ParameterCommands.h"
#include "render/RenderCommand.h"

extern "C" HostError EffectMain(int32_t command, InputRecord* input, OutputRecord* output,
                                ParameterDefinition** parameters, ImageRecord* outputImage);

namespace {

// kInteger throws something not derived from std::exception, so only a catch-all clause can stop
// it.
enum class Throw { kNothing, kBadAlloc, kRuntimeError, kInteger };

struct Seen {
  std::string handler;
  InputRecord* input = nullptr;
  OutputRecord* output = nullptr;
  ParameterDefinition** parameters = nullptr;
  ImageRecord* outputImage = nullptr;
};

// Overwritten by each Handle call, so it shows the latest handler reached and the pointers it was
// given.
Seen gSeen;
Throw gThrow = Throw::kNothing;

// Notes the call first and throws afterwards, so gSeen is filled in even when no result comes
// back. The given result is returned only for kNothing.
HostError Handle(const char* name, InputRecord* input, OutputRecord* output,
                 ParameterDefinition** parameters, ImageRecord* outputImage, HostError result) {
  gSeen = {name, input, output, parameters, outputImage};
  switch (gThrow) {
    case Throw::kBadAlloc:
      throw std::bad_alloc();
    case Throw::kRuntimeError:
      throw std::runtime_error("handler failed");
    case Throw::kInteger:
      throw 7;
    case Throw::kNothing:
      break;
  }
  return result;
}

}  // namespace

HostError GlobalSetup(InputRecord* i, OutputRecord* o, ParameterDefinition** p, ImageRecord* m) {
  return Handle("GlobalSetup", i, o, p, m, 1001);
}
HostError GlobalShutdown(InputRecord* i, OutputRecord* o, ParameterDefinition** p, ImageRecord* m) {
  return Handle("GlobalShutdown", i, o, p, m, 1003);
}
HostError RegisterParameters(InputRecord* i, OutputRecord* o, ParameterDefinition** p,
                             ImageRecord* m) {
  return Handle("RegisterParameters", i, o, p, m, 1004);
}
HostError Render(InputRecord* i, OutputRecord* o, ParameterDefinition** p, ImageRecord* m) {
  return Handle("Render", i, o, p, m, 1011);
}
HostError UpdateParameterVisibility(InputRecord* i, OutputRecord* o, ParameterDefinition** p,
                                    ImageRecord* m) {
  return Handle("UpdateParameterVisibility", i, o, p, m, 1014);
}

namespace {

struct Route {
  int32_t command;
  const char* handler;
};

const Route kRoutes[] = {
    {1, "GlobalSetup"},
    {3, "GlobalShutdown"},
    {4, "RegisterParameters"},
    {11, "Render"},
    {14, "UpdateParameterVisibility"},
};

class EffectMainDispatchTest : public ::testing::TestWithParam<Route> {
 protected:
  // Both globals outlive the fixture. Without the reset, the kInteger left by the exception test
  // would make the next routed command throw.
  void SetUp() override {
    gSeen = {};
    gThrow = Throw::kNothing;
  }

  HostError Send() {
    return EffectMain(GetParam().command, &input_, &output_, parameters_, &image_);
  }

  InputRecord input_{};
  OutputRecord output_{};
  // One null element is enough: only the array's address is compared, never a definition read.
  ParameterDefinition* parameters_[1] = {nullptr};
  ImageRecord image_{};
};

TEST_P(EffectMainDispatchTest, ReachesItsHandlerWithTheHostsArguments) {
  EXPECT_EQ(Send(), 1000 + GetParam().command);
  EXPECT_EQ(gSeen.handler, GetParam().handler);
  EXPECT_EQ(gSeen.input, &input_);
  EXPECT_EQ(gSeen.output, &output_);
  EXPECT_EQ(gSeen.parameters, parameters_);
  EXPECT_EQ(gSeen.outputImage, &image_);
}

// std::bad_alloc has its own code. It also derives from std::exception, as std::runtime_error
// does, so EffectMain has to tell it apart before any general clause.
TEST_P(EffectMainDispatchTest, ThrownExceptionsBecomeErrorCodes) {
  gThrow = Throw::kBadAlloc;
  EXPECT_EQ(Send(), kHostErrNoHandle);
  gThrow = Throw::kRuntimeError;
  EXPECT_EQ(Send(), kHostErrBadInput);
  gThrow = Throw::kInteger;
  EXPECT_EQ(Send(), kHostErrBadInput);
}

// Names each case after its handler, which works because the handler names are plain identifiers
// and differ from one another.
INSTANTIATE_TEST_SUITE_P(Commands, EffectMainDispatchTest, ::testing::ValuesIn(kRoutes),
                         [](const auto& info) { return std::string(info.param.handler); });

}  // namespace
