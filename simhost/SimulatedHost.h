// A host application in miniature: it owns the records of a command and
// answers every callback and suite the effect uses. The tests' host
// (simhost/testing/TestHost.h) derives from it to log those calls and to fail
// in each of the ways a real host may.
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
#include <string>
#include <vector>

#include "host/HostEffectInterface.h"
#include "host/ParameterDefinition.h"
#include "simhost/HostTables.h"

namespace simhost {

// What registerStrings read from the effect's descriptor.
struct StringRegistration {
  std::string tag;
  uint64_t entryCount = 0;  // as the descriptor states it
  int32_t magic = 0;
  std::vector<std::string> keys;          // each entry's text before "="
  std::vector<std::string> defaultTexts;  // each entry's text after "="
  std::array<uint64_t, 4> lastEntry{};    // the four raw values of the last entry
};

class SimulatedHost {
 public:
  explicit SimulatedHost(EffectMainFunction effectMain);
  virtual ~SimulatedHost();
  SimulatedHost(const SimulatedHost&) = delete;
  SimulatedHost& operator=(const SimulatedHost&) = delete;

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
  // the utility table and the broker are handed afresh (from Tables()).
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

  size_t liveHandles() const;
  bool HoldsHandle(HostHandle handle) const;  // given out and not yet freed
  size_t liveRegistrations() const;  // string tables registered and not yet released
  // Suites given out minus suites given back; negative after an unmatched release.
  int64_t heldSuites() const;
  StringTableRef stringTable() const;  // the live registration's handle, or null
  std::optional<StringRegistration> registration() const;  // the live registration

  // The format getPixelFormat and copyRegion use for an image record.
  void SetImageFormat(const ImageRecord* image, uint32_t format);
  void ForgetImage(const ImageRecord* image);

  // The host answering context-free callbacks on this thread, or null.
  static SimulatedHost* Current();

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

 protected:
  // The functions this host hands the effect with each command, and the
  // suites its broker gives out. Called on any thread with no lock held.
  virtual const HostTables& Tables() const;       // the simulated host's own (HostCallbacks)
  void HandCallbacks(InputRecord& record) const;  // from Tables()

 private:
  friend struct HostCallbacks;

  struct Allocation {
    std::unique_ptr<void*> cell;
    std::unique_ptr<unsigned char[]> block;
  };
  struct Registration {
    StringRegistration info;
  };
  HostError SendNamed(int32_t command);
  uint32_t FormatOfLocked(const ImageRecord* image) const;  // 0 when unknown

  EffectMainFunction effectMain_;
  InputRecord input_{};
  OutputRecord output_{};
  HostHandle globalHandle_ = nullptr;

  mutable std::mutex mutex_;  // guards everything below
  std::map<const void*, std::unique_ptr<Registration>> registrations_;
  std::map<HostHandle, Allocation> allocations_;
  std::multimap<const ImageRecord*, uint32_t> imageFormats_;
  std::vector<uint32_t> supportedFormats_;
  std::vector<ParameterDefinition> definitions_;
  std::vector<std::unique_ptr<std::string>> definitionTexts_;
  std::vector<ParameterDefinition> parameters_;
  std::vector<ParameterDefinition*> parameterPointers_;
  std::map<std::string, int64_t> suiteHolds_;  // by suite name
  const void* lastRegistration_ = nullptr;
};

}  // namespace simhost
