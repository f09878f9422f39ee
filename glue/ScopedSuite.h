// Holds a host suite for the length of one command and gives it back on every
// way out, including an exception on its way to EffectMain's catch ladder.
#pragma once

#include <cstdint>

#include "glue/SuiteAccess.h"
#include "host/HostEffectInterface.h"

template <typename Suite>
class ScopedSuite {
 public:
  // Acquires `name` at `version`; when the host has none, get() is null and
  // AcquireSuite has already shown the user its message.
  ScopedSuite(const InputRecord* input, OutputRecord* output, const char* name, int32_t version)
      : input_(input), output_(output), name_(name), version_(version) {
    const void* suite = nullptr;
    result_ = AcquireSuite(input, output, name, version, &suite);
    suite_ = static_cast<const Suite*>(suite);
  }

  // A suite that was never obtained is never released; a release on the way
  // out of an exception cannot change what the command did.
  ~ScopedSuite() { (void)Release(); }

  ScopedSuite(const ScopedSuite&) = delete;
  ScopedSuite& operator=(const ScopedSuite&) = delete;

  const Suite* get() const { return suite_; }
  HostError acquireResult() const { return result_; }

  // Gives the suite back now, once: the release's code, or the acquisition's
  // code when no suite was obtained.
  HostError Release() {
    if (suite_ == nullptr) {
      return result_;
    }
    suite_ = nullptr;
    return ReleaseSuite(input_, output_, name_, version_);
  }

 private:
  const InputRecord* input_;
  OutputRecord* output_;
  const char* name_;
  int32_t version_;
  const Suite* suite_ = nullptr;
  HostError result_ = kHostErrNone;
};
