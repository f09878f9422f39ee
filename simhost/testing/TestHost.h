// The simulated host as the tests drive it: every call the effect makes is
// logged in order, and the host can be told to fail in each of the ways a
// real host may. It hands the effect its own functions, which log the call,
// apply the faults and pass the rest to the simulated host's answers.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "simhost/SimulatedHost.h"

namespace simhost {

// One host call made by the effect, in the order made.
//   name               args                                     text
//   registerStrings    magic, handle given (0 when refused)     descriptor tag
//   lookupString       index                                    text handed out
//   releaseStrings     table handle (0 when the slot was null)
//   allocateHandle     size, handle (0 when refused)
//   freeHandle         handle, 1 if it was live else 0
//   printText/copyText                                          text written
//   copyRegion         src l t r b, dst l t r b
//   addParameter       position, parameterType, identifier      name
//   acquireSuite       version, 1 if a suite was given else 0   suite name
//   releaseSuite       version                                  suite name
//   clearSupportedPixelFormats
//   addSupportedPixelFormat  code
//   getPixelFormat     code written (0 for an unknown image)
//   defineGroup        position, kind
//   updateParameterUi  index, interfaceFlags
struct HostCall {
  std::string name;
  std::vector<int64_t> args;
  std::string text;
};

// Failures the host can be told to produce. Read at the moment of each call,
// so a test may change them between commands.
struct HostFaults {
  int32_t registerStringsError = 0;               // registerStrings returns this when not 0
  bool registerStringsKeepsSlot = false;          // on that failure the slot keeps the descriptor
  bool allocateHandleFails = false;               // allocateHandle gives null
  bool noBroker = false;                          // the input record carries no suite broker
  std::set<std::string> unavailableSuites;        // the broker gives null for these names
  bool acquireReportsErrorButGivesSuite = false;  // acquire returns 516 yet gives the suite
  int addParameterFailAt = 0;                     // 1-based call that fails; 0 never
  int32_t addParameterError = kHostErrBadInput;
  int32_t groupSuiteError = 0;    // defineGroup returns this
  std::set<int32_t> nullLookups;  // lookupString gives null for these indices
  // A host that breaks the interface:
  std::set<std::string> nullSlots;     // these function slots are null (kHostFunctionSlots)
  bool allocateHandleGivesNullBlock = false;  // a live handle whose cell holds null
  int32_t getPixelFormatError = 0;     // getPixelFormat returns this, writing no code
};

// The names of every function slot the host fills in its records and suites,
// as HostFaults::nullSlots takes them.
inline const std::set<std::string> kHostFunctionSlots = {
    "addParameter",    "registerStrings",         "lookupString",
    "releaseStrings",  "copyRegion",              "allocateHandle",
    "freeHandle",      "printText",               "copyText",
    "acquireSuite",    "releaseSuite",            "addSupportedPixelFormat",
    "clearSupportedPixelFormats", "getPixelFormat", "defineGroup",
    "updateParameterUi"};

// A parameter-UI update as the Param Utils suite received it.
struct ParameterUpdate {
  int32_t index;
  ParameterDefinition definition;
};

class TestHost : public SimulatedHost {
 public:
  explicit TestHost(EffectMainFunction effectMain);
  ~TestHost() override;

  HostFaults& faults() { return faults_; }

  // Replaces the text lookupString gives for entry `index` of any registered table.
  void SetTranslation(int32_t index, std::string text);

  // As SimulatedHost's; addParameterFailAt counts from this command's first call.
  HostError ParameterSetup();

  std::vector<HostCall> calls() const;
  std::vector<HostCall> CallsNamed(const std::string& name) const;  // in call order
  std::vector<std::string> CallNames() const;                       // the log's names, in order
  std::vector<ParameterUpdate> parameterUpdates() const;
  void ClearCalls();  // the call log and the recorded parameter updates

 protected:
  // The logging functions, with the slots faults().nullSlots names set to null.
  const HostTables& Tables() const override;

 private:
  friend struct TestHostCallbacks;

  void Log(HostCall call);

  HostFaults faults_;
  mutable std::mutex mutex_;  // guards everything below
  std::vector<HostCall> calls_;
  std::vector<ParameterUpdate> updates_;
  std::map<int32_t, std::string> translations_;
  int addParameterCalls_ = 0;
  // Made once for each set of null slots and never changed, so renders on
  // other threads may read them.
  mutable std::map<std::pair<std::set<std::string>, bool>, std::unique_ptr<HostTables>> tables_;
};

}  // namespace simhost
