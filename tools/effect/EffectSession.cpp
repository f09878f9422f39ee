/*
 * Sends each command through one simulated host and turns a returned error code into a ToolError,
 * with the module's message when it flagged one for showing. The constructor must pass both setups
 * before a session exists. Callers then change values through parameter() and send the update
 * before rendering. The open_ flag keeps global shutdown from being sent twice.
 */
#include "tools/effect/EffectSession.h"

#include <cstring>
#include <stdexcept>

#include "simhost/LoadedModule.h"
#include "simhost/SimulatedHost.h"
#include "tools/frame/ToolError.h"

namespace vltool {

namespace {

std::string MessageOf(const OutputRecord& record) {
  if ((record.outputFlags & kOutputFlagShowMessage) == 0) {
    return "";
  }
  // The length is bounded because a message may fill the array and leave no terminating zero.
  const size_t length = strnlen(record.messageText, sizeof record.messageText);
  return std::string(record.messageText, length);
}

std::string Failure(const std::string& what, HostError code, const std::string& message) {
  std::string s = "the effect module failed " + what + " (error " + std::to_string(code) + ")";
  if (!message.empty()) {
    s += ": " + message;
  }
  return s;
}

}  // namespace

EffectSession::EffectSession(const std::string& modulePath) {
  try {
    module_ = std::make_unique<simhost::LoadedModule>(modulePath);
  } catch (const std::exception& e) {
    throw ToolError(e.what());
  }
  // The host uses the module's entry point, so it is declared after module_ and destroyed before
  // it.
  host_ = std::make_unique<simhost::SimulatedHost>(module_->effectMain());
  HostError code = host_->GlobalSetup();
  if (code != kHostErrNone) {
    throw ToolError(Failure("global setup", code, MessageOf(host_->output())));
  }
  open_ = true;
  moduleVersion_ = host_->output().version;
  code = host_->ParameterSetup();
  if (code != kHostErrNone) {
    throw ToolError(Failure("parameter setup", code, MessageOf(host_->output())));
  }
  // Index 0 is not among the definitions: a kParamCount of 10 needs at least 9, and extra ones are
  // accepted.
  if (host_->definitions().size() + 1 < kParamCount) {
    throw ToolError("the effect module registered " + std::to_string(host_->definitions().size()) +
                    " parameters, fewer than " + std::to_string(kParamCount - 1));
  }
}

EffectSession::~EffectSession() {
  try {
    Close();
  } catch (...) {
    // Shutting down on the way out of a failure: the first error is the one to show.
  }
}

void EffectSession::Close() {
  if (!open_) {
    return;
  }
  // Cleared first, so a shutdown that throws is not sent again by the destructor.
  open_ = false;
  host_->GlobalShutdown();
}

const std::vector<ParameterDefinition>& EffectSession::definitions() const {
  return host_->definitions();
}

ParameterDefinition& EffectSession::parameter(int32_t index) {
  return host_->parameter(index);
}

void EffectSession::UpdateParameterUi() {
  const HostError code = host_->UpdateParameterUi();
  if (code != kHostErrNone) {
    throw ToolError(Failure("the parameter update", code, MessageOf(host_->output())));
  }
}

void EffectSession::Render(Frame& input, Frame& output) {
  ImageRecord source = input.record();
  ImageRecord destination = output.record();
  // A record per call keeps concurrent renders from mixing their error messages, unlike the host's
  // shared output().
  OutputRecord record{};
  const HostError code = host_->Render(source, destination, input.format, &record);
  if (code != kHostErrNone) {
    throw ToolError(Failure("to render a frame", code, MessageOf(record)));
  }
}

}  // namespace vltool
