// Acquiring and releasing host suites, with the one failure report every
// command shares.
#include "glue/SuiteAccess.h"

namespace {

constexpr const char kAcquireFailedText[] = "Not able to acquire VXFX Suite.";
constexpr const char kReleaseFailedText[] = "Not able to release VXFX Suite.";

HostError ReportSuiteFailure(const InputRecord* input, OutputRecord* output, const char* text) {
  // A host without its text callback still gets the flag and the code.
  output->outputFlags |= kOutputFlagShowMessage;
  if (input->utilities != nullptr && input->utilities->printText != nullptr) {
    input->utilities->printText(output->messageText, text);
  }
  return kHostErrSuiteUnavailable;
}

// A broker without both of its functions is no broker: a suite it gave
// could never go back.
bool HasBroker(const InputRecord* input) {
  const SuiteBroker* broker = input->suiteBroker;
  return broker != nullptr && broker->acquireSuite != nullptr && broker->releaseSuite != nullptr;
}

}  // namespace

HostError AcquireSuite(const InputRecord* input, OutputRecord* output, const char* name,
                       int32_t version, const void** suite) {
  // Start from null so a broker that writes nothing reads as "no suite".
  *suite = nullptr;
  if (HasBroker(input)) {
    // Some hosts report an error yet hand out the suite: only the pointer counts.
    input->suiteBroker->acquireSuite(name, version, suite);
    if (*suite != nullptr) {
      return kHostErrNone;
    }
  }
  return ReportSuiteFailure(input, output, kAcquireFailedText);
}

HostError ReleaseSuite(const InputRecord* input, OutputRecord* output, const char* name,
                       int32_t version) {
  if (HasBroker(input)) {
    input->suiteBroker->releaseSuite(name, version);
    return kHostErrNone;
  }
  return ReportSuiteFailure(input, output, kReleaseFailedText);
}
