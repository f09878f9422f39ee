// Placeholder until suite access is built.
#include "entry/SuiteAccess.h"

// `suite` is written without a check, so it must not be null; callers get a null suite with the
// error.
HostError AcquireSuite(const InputRecord*, OutputRecord*, const char*, int32_t,
                       const void** suite) {
  *suite = nullptr;
  return kHostErrSuiteUnavailable;
}

HostError ReleaseSuite(const InputRecord*, OutputRecord*, const char*, int32_t) {
  return kHostErrSuiteUnavailable;
}
