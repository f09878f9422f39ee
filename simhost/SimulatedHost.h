// A host application in miniature: it owns the records of a command, answers
// every callback and suite the effect uses, keeps an ordered log of those calls
// and can be told to fail in each of the ways a real host may.
//
// Callbacks that carry no effect reference (handles, texts, the string table,
// the suite broker, an image's format) reach the host that is sending a command
// on the calling thread; outside a command, hold a CallbackScope.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/HostEffectInterface.h"
#include "host/ParameterDefinition.h"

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

// What registerStrings read from the effect's descriptor.
struct StringRegistration {
  std::string tag;
  uint64_t entryCount = 0;  // as the descriptor states it
  int32_t magic = 0;
  std::vector<std::string> keys;          // each entry's text before "="
  std::vector<std::string> defaultTexts;  // each entry's text after "="
  std::array<uint64_t, 4> lastEntry{};    // the four raw values of the last entry
};

// A parameter-UI update as the Param Utils suite received it.
struct ParameterUpdate {
  int32_t index;
  ParameterDefinition definition;
};

class SimulatedHost {
 public:
  explicit SimulatedHost(EffectMainFunction effectMain);
  ~SimulatedHost();
  SimulatedHost(const SimulatedHost&) = delete;
  SimulatedHost& operator=(const SimulatedHost&) = delete;

  HostFaults& faults() { return faults_; }

  // Replaces the text lookupString gives for entry `index` of any registered table.
  void SetTranslation(int32_t index, std::string text);

  // The commands, each with the host's records. The host hands the global
  // handle it keeps to both records first and keeps what the effect leaves in
  // the output record afterwards.
  HostError GlobalSetup();
  HostError ParameterSetup();  // afterwards parameter() starts from the defaults
  HostError UpdateParameterUi();
  HostError GlobalShutdown();

  // One render command: `input` becomes parameter 0's layer, `output` the output
  // image, and the pixel-format suite reports `format` for both. Each call
  // builds its own records and copy of the parameters, so calls may run on many
  // threads at once. `outputRecord`, if given, receives the command's output record.
  HostError Render(const ImageRecord& input, ImageRecord& output, uint32_t format,
                   OutputRecord* outputRecord = nullptr);

  // Sends any command with the records as they stand; only the callbacks,
  // the utility table and the broker follow faults() (noBroker, nullSlots).
  HostError Send(int32_t command, ParameterDefinition** parameters, ImageRecord* outputImage);

  InputRecord& input() { return input_; }
  OutputRecord& output() { return output_; }

  // The host's copies of the records addParameter accepted, in call order
  // (definitions()[k] is parameter k + 1); their text pointers name host-owned copies.
  const std::vector<ParameterDefinition>& definitions() const { return definitions_; }

  // The host's current parameter records, indices 0 to kParamCount - 1 (more if
  // the effect defined more). Callers may change values between commands.
  ParameterDefinition& parameter(int32_t index);
  ParameterDefinition** parameterArray();  // addresses of the current records, for Send

  const std::vector<uint32_t>& supportedFormats() const { return supportedFormats_; }
  std::vector<ParameterUpdate> parameterUpdates() const;

  std::vector<HostCall> calls() const;
  std::vector<HostCall> CallsNamed(const std::string& name) const;  // in call order
  std::vector<std::string> CallNames() const;                       // the log's names, in order
  void ClearCalls();  // the call log and the recorded parameter updates

  size_t liveHandles() const;
  size_t liveRegistrations() const;  // string tables registered and not yet released
  // Suites given out minus suites given back; negative after an unmatched release.
  int64_t heldSuites() const;
  StringTableRef stringTable() const;  // the live registration's handle, or null
  std::optional<StringRegistration> registration() const;  // the live registration

  // The format getPixelFormat and copyRegion use for an image record.
  void SetImageFormat(const ImageRecord* image, uint32_t format);
  void ForgetImage(const ImageRecord* image);

  // Makes this host answer context-free callbacks on the calling thread.
  class CallbackScope {
   public:
    explicit CallbackScope(SimulatedHost& host);
    ~CallbackScope();
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

   private:
    SimulatedHost* previous_;
  };

 private:
  friend struct HostCallbacks;

  struct Allocation {
    std::unique_ptr<void*> cell;
    std::unique_ptr<unsigned char[]> block;
  };
  struct Registration {
    StringRegistration info;
  };
  // The tables handed to the effect for one set of null slots. Made once for
  // each set and never changed, so renders on other threads may read them.
  struct HostTables {
    UtilityCallbacks utilities;
    SuiteBroker broker;
    PixelFormatSuite1 pixelFormatSuite;
    GroupParamSuite1 groupParamSuite;
    ParamUtilsSuite2 paramUtilsSuite;
  };

  HostError SendNamed(int32_t command);
  void ApplyFaults(InputRecord& record);
  const HostTables& TablesLocked();  // for the current faults().nullSlots
  uint32_t FormatOfLocked(const ImageRecord* image) const;  // 0 when unknown

  EffectMainFunction effectMain_;
  HostFaults faults_;
  InputRecord input_{};
  OutputRecord output_{};
  HostHandle globalHandle_ = nullptr;

  mutable std::mutex mutex_;  // guards everything below
  std::vector<HostCall> calls_;
  std::map<int32_t, std::string> translations_;
  std::map<const void*, std::unique_ptr<Registration>> registrations_;
  std::map<HostHandle, Allocation> allocations_;
  std::multimap<const ImageRecord*, uint32_t> imageFormats_;
  std::vector<uint32_t> supportedFormats_;
  std::vector<ParameterDefinition> definitions_;
  std::vector<std::unique_ptr<std::string>> definitionTexts_;
  std::vector<ParameterDefinition> parameters_;
  std::vector<ParameterDefinition*> parameterPointers_;
  std::vector<ParameterUpdate> updates_;
  int addParameterCalls_ = 0;
  std::map<std::string, int64_t> suiteHolds_;  // by suite name
  std::map<std::set<std::string>, std::unique_ptr<HostTables>> tables_;
  const void* lastRegistration_ = nullptr;
};

}  // namespace simhost
