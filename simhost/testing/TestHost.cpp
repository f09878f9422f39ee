// The test host's functions: each logs the call, applies the faults asked
// for, and passes the rest to the simulated host's own answer.
#include "simhost/testing/TestHost.h"

#include <cstring>

#include "simhost/HostCallbacks.h"

namespace simhost {
namespace {

// The detour through intptr_t gives the log's int64_t arguments a pointer-sized integer. A null
// pointer becomes 0, the value the log uses for a refused handle.
int64_t AsArg(const void* pointer) {
  return static_cast<int64_t>(reinterpret_cast<intptr_t>(pointer));
}

std::string NameOf(const ParameterDefinition& definition) {
  // The search stops at the array's end, so a name that fills the whole array without a terminator
  // is taken at its full length instead of being read past.
  const void* end = std::memchr(definition.name, '\0', sizeof(definition.name));
  const size_t length = end != nullptr
                            ? static_cast<size_t>(static_cast<const char*>(end) - definition.name)
                            : sizeof(definition.name);
  return std::string(definition.name, length);
}

}  // namespace

// Static functions, because the tables hold plain function pointers with no object attached. Each
// one finds its host through the effect reference or the current host, and as a friend of TestHost
// reaches its faults, log and mutex. Where no host is found, the call still goes to HostCallbacks,
// unlogged.
struct TestHostCallbacks {
  // The reference is first turned back into the base pointer and only then cast down, so the
  // compiler can apply any offset between the two classes. Neither cast is checked: the reference
  // must belong to a TestHost. Null stays null.
  static TestHost* FromRef(EffectRef effectRef) {
    return static_cast<TestHost*>(reinterpret_cast<SimulatedHost*>(effectRef));
  }
  static TestHost* Current() { return static_cast<TestHost*>(SimulatedHost::Current()); }

  static HostError AddParameter(EffectRef effectRef, int32_t position,
                                const ParameterDefinition* definition) {
    TestHost* host = FromRef(effectRef);
    if (host == nullptr || definition == nullptr) {
      return HostCallbacks::AddParameter(effectRef, position, definition);
    }
    // Logged before the fault is applied, so a call made to fail still shows up in the log.
    host->Log({"addParameter",
               {position, definition->parameterType, definition->identifier},
               NameOf(*definition)});
    int call = 0;
    {
      // The count is copied out under a short lock. mutex_ is not recursive and Log takes it too,
      // so it must not be held across Log or the forwarded call.
      std::lock_guard lock(host->mutex_);
      call = ++host->addParameterCalls_;
    }
    // The count is raised before the test, so it is 1-based: with addParameterFailAt at 2 the
    // first call passes, the second fails without reaching the simulated host, and the third
    // passes again. 0 never matches.
    if (call == host->faults_.addParameterFailAt) {
      return host->faults_.addParameterError;
    }
    return HostCallbacks::AddParameter(effectRef, position, definition);
  }

  static HostError RegisterStrings(StringTableRef* slot, int32_t magic) {
    TestHost* host = Current();
    if (host == nullptr || slot == nullptr) {
      return HostCallbacks::RegisterStrings(slot, magic);
    }
    // On entry the slot points at the descriptor, and after a successful call it holds the table
    // handle. The tag is therefore copied into a string before the slot can change.
    const auto* descriptor = static_cast<const RawStringDescriptor*>(*slot);
    const std::string tag =
        descriptor != nullptr && descriptor->tag != nullptr ? descriptor->tag : "";
    // An injected failure returns without calling the simulated host, so nothing is registered and
    // the logged handle is 0.
    if (host->faults_.registerStringsError != kHostErrNone) {
      host->Log({"registerStrings", {magic, 0}, tag});
      if (!host->faults_.registerStringsKeepsSlot) {
        *slot = nullptr;
      }
      return host->faults_.registerStringsError;
    }
    const HostError result = HostCallbacks::RegisterStrings(slot, magic);
    host->Log({"registerStrings", {magic, result == kHostErrNone ? AsArg(*slot) : 0}, tag});
    return result;
  }

  static const char* LookupString(StringTableRef table, int32_t index, int32_t reserved1,
                                  int32_t reserved2) {
    TestHost* host = Current();
    if (host == nullptr) {
      return HostCallbacks::LookupString(table, index, reserved1, reserved2);
    }
    const char* text = nullptr;
    // A null lookup wins over a translation set for the same index.
    if (host->faults_.nullLookups.count(index) == 0) {
      std::unique_lock lock(host->mutex_);
      if (auto translated = host->translations_.find(index);
          translated != host->translations_.end()) {
        // The pointer outlives the lock because map nodes stay where they are when other entries
        // are added. It holds until this index is given a new text or the host is destroyed.
        text = translated->second.c_str();
      } else {
        // Only the search in translations_ needs the lock, so it is dropped before the simulated
        // host is asked.
        lock.unlock();
        text = HostCallbacks::LookupString(table, index, reserved1, reserved2);
      }
    }
    // A null answer is logged as empty text, so the log alone cannot tell it from an empty string.
    host->Log({"lookupString", {index}, text != nullptr ? text : ""});
    return text;
  }

  static HostError ReleaseStrings(StringTableRef* slot) {
    TestHost* host = Current();
    if (host != nullptr) {
      // The handle is read before the release, so the log shows the value the effect passed in.
      host->Log({"releaseStrings", {AsArg(slot != nullptr ? *slot : nullptr)}, {}});
    }
    return HostCallbacks::ReleaseStrings(slot);
  }

  static HostError CopyRegion(EffectRef effectRef, const ImageRecord* src, ImageRecord* dst,
                              const HostRect* srcRect, const HostRect* dstRect) {
    TestHost* host = FromRef(effectRef);
    // The log entry reads both rectangles, so a call with a null argument is passed on unlogged.
    if (host != nullptr && src != nullptr && dst != nullptr && srcRect != nullptr &&
        dstRect != nullptr) {
      host->Log({"copyRegion",
                 {srcRect->left, srcRect->top, srcRect->right, srcRect->bottom, dstRect->left,
                  dstRect->top, dstRect->right, dstRect->bottom},
                 {}});
    }
    return HostCallbacks::CopyRegion(effectRef, src, dst, srcRect, dstRect);
  }

  static HostHandle AllocateHandle(uint64_t size) {
    TestHost* host = Current();
    if (host == nullptr) {
      return HostCallbacks::AllocateHandle(size);
    }
    HostHandle handle = nullptr;
    if (!host->faults_.allocateHandleFails) {
      handle = HostCallbacks::AllocateHandle(size);
    }
    if (handle != nullptr && host->faults_.allocateHandleGivesNullBlock) {
      *handle = nullptr;  // the block stays the host's until the handle is freed
    }
    // Logged after the faults: a refused allocation shows handle 0, while a handle whose cell was
    // set to null still shows its own nonzero value.
    host->Log({"allocateHandle", {static_cast<int64_t>(size), AsArg(handle)}, {}});
    return handle;
  }

  static void FreeHandle(HostHandle handle) {
    TestHost* host = Current();
    if (host == nullptr) {
      HostCallbacks::FreeHandle(handle);
      return;
    }
    // Asked before the free, since afterwards the handle would no longer count as held. A second
    // free of the same handle is thus logged with 0.
    const bool live = host->HoldsHandle(handle);
    HostCallbacks::FreeHandle(handle);
    host->Log({"freeHandle", {AsArg(handle), live ? 1 : 0}, {}});
  }

  static HostError PrintText(char* buffer, const char* text) {
    return LoggedText("printText", HostCallbacks::PrintText, buffer, text);
  }
  static HostError CopyText(char* buffer, const char* text) {
    return LoggedText("copyText", HostCallbacks::CopyText, buffer, text);
  }
  // Writes first and logs afterwards, so the entry holds what ended up in the buffer and not the
  // text passed in. The buffer must be null-terminated after the write, because the log copies it
  // as a C string.
  static HostError LoggedText(const char* name, HostError (*write)(char*, const char*),
                              char* buffer, const char* text) {
    const HostError result = write(buffer, text);
    TestHost* host = Current();
    if (host != nullptr && buffer != nullptr) {
      host->Log({name, {}, buffer});
    }
    return result;
  }

  static HostError AcquireSuite(const char* name, int32_t version, const void** suite) {
    TestHost* host = Current();
    if (host == nullptr || name == nullptr || suite == nullptr) {
      return HostCallbacks::AcquireSuite(name, version, suite);
    }
    HostError result = kHostErrSuiteUnavailable;
    // Matched by name alone, so every version of a listed suite is refused.
    if (host->faults_.unavailableSuites.count(name) != 0) {
      *suite = nullptr;
    } else {
      result = HostCallbacks::AcquireSuite(name, version, suite);
    }
    host->Log({"acquireSuite", {version, *suite != nullptr ? 1 : 0}, name});
    // The entry above already says a suite was given; only the returned error is changed. A suite
    // made unavailable is null here and keeps its own result.
    if (*suite != nullptr && host->faults_.acquireReportsErrorButGivesSuite) {
      return kHostErrSuiteUnavailable;
    }
    return result;
  }

  static HostError ReleaseSuite(const char* name, int32_t version) {
    TestHost* host = Current();
    if (host != nullptr && name != nullptr) {
      host->Log({"releaseSuite", {version}, name});
    }
    return HostCallbacks::ReleaseSuite(name, version);
  }

  static HostError AddSupportedPixelFormat(EffectRef effectRef, uint32_t code) {
    const HostError result = HostCallbacks::AddSupportedPixelFormat(effectRef, code);
    if (TestHost* host = FromRef(effectRef)) {
      // Logged whatever the result was, so an entry does not show that the format was accepted.
      host->Log({"addSupportedPixelFormat", {code}, {}});
    }
    return result;
  }

  static HostError ClearSupportedPixelFormats(EffectRef effectRef) {
    const HostError result = HostCallbacks::ClearSupportedPixelFormats(effectRef);
    if (TestHost* host = FromRef(effectRef)) {
      host->Log({"clearSupportedPixelFormats", {}, {}});
    }
    return result;
  }

  static HostError GetPixelFormat(const ImageRecord* image, uint32_t* code) {
    TestHost* host = Current();
    if (host == nullptr || code == nullptr) {
      return HostCallbacks::GetPixelFormat(image, code);
    }
    // The injected error leaves the caller's code untouched; the 0 in the log is not written to
    // it.
    if (host->faults_.getPixelFormatError != kHostErrNone) {
      host->Log({"getPixelFormat", {0}, {}});
      return host->faults_.getPixelFormatError;
    }
    const HostError result = HostCallbacks::GetPixelFormat(image, code);
    host->Log({"getPixelFormat", {*code}, {}});
    return result;
  }

  static HostError DefineGroup(EffectRef effectRef, int32_t position, int32_t kind) {
    TestHost* host = FromRef(effectRef);
    if (host == nullptr) {
      return HostCallbacks::DefineGroup(effectRef, position, kind);
    }
    host->Log({"defineGroup", {position, kind}, {}});
    const HostError result = HostCallbacks::DefineGroup(effectRef, position, kind);
    // The simulated host has already handled the group by now, so the injected error replaces only
    // the answer and undoes nothing.
    return host->faults_.groupSuiteError != kHostErrNone ? host->faults_.groupSuiteError : result;
  }

  static HostError UpdateParameterUi(EffectRef effectRef, int32_t index,
                                     const ParameterDefinition* definition) {
    TestHost* host = FromRef(effectRef);
    if (host != nullptr && definition != nullptr) {
      host->Log({"updateParameterUi", {index, definition->interfaceFlags}, {}});
      // Taken only after Log has returned, because Log locks the same mutex. The definition is
      // stored by value, so the effect may reuse its own afterwards.
      std::lock_guard lock(host->mutex_);
      host->updates_.push_back({index, *definition});
    }
    return HostCallbacks::UpdateParameterUi(effectRef, index, definition);
  }

  static const HostTables kTables;
};

// Filled by position, so the order must follow the fields of HostTables. A function added here
// also needs its slot in TestHost::Tables() and its name in kHostFunctionSlots, or it cannot be
// set to null by name.
const HostTables TestHostCallbacks::kTables = {
    &TestHostCallbacks::AddParameter,
    &TestHostCallbacks::RegisterStrings,
    &TestHostCallbacks::LookupString,
    &TestHostCallbacks::ReleaseStrings,
    {&TestHostCallbacks::CopyRegion, &TestHostCallbacks::AllocateHandle,
     &TestHostCallbacks::FreeHandle, &TestHostCallbacks::PrintText, &TestHostCallbacks::CopyText},
    {&TestHostCallbacks::AcquireSuite, &TestHostCallbacks::ReleaseSuite},
    true,
    {&TestHostCallbacks::AddSupportedPixelFormat, &TestHostCallbacks::ClearSupportedPixelFormats,
     nullptr, nullptr, &TestHostCallbacks::GetPixelFormat},
    {&TestHostCallbacks::DefineGroup},
    {&TestHostCallbacks::UpdateParameterUi},
};

TestHost::TestHost(EffectMainFunction effectMain) : SimulatedHost(effectMain) {
  HandCallbacks(input());  // the base, being made, could hand only its own
}

TestHost::~TestHost() = default;

// Builds a table on first use of a combination of faults and returns the same one from then on.
// The reference stays good after the lock ends, since each table sits behind its own pointer and
// is not replaced while the host lives.
const HostTables& TestHost::Tables() const {
  std::lock_guard lock(mutex_);
  // The key holds just the two faults that shape the table; the others are read inside the
  // callbacks. Looking up a new key inserts a null pointer, which the test below takes as not yet
  // built.
  std::unique_ptr<HostTables>& tables = tables_[{faults_.nullSlots, faults_.noBroker}];
  if (tables == nullptr) {
    // Generic because each slot has its own function type. A name in nullSlots that matches none
    // of the slots below has no effect.
    const auto slot = [this](const char* name, auto function) {
      return faults_.nullSlots.count(name) != 0 ? nullptr : function;
    };
    const HostTables& t = TestHostCallbacks::kTables;
    tables = std::make_unique<HostTables>(HostTables{
        slot("addParameter", t.addParameter),
        slot("registerStrings", t.registerStrings),
        slot("lookupString", t.lookupString),
        slot("releaseStrings", t.releaseStrings),
        {slot("copyRegion", t.utilities.copyRegion),
         slot("allocateHandle", t.utilities.allocateHandle),
         slot("freeHandle", t.utilities.freeHandle), slot("printText", t.utilities.printText),
         slot("copyText", t.utilities.copyText)},
        {slot("acquireSuite", t.broker.acquireSuite), slot("releaseSuite", t.broker.releaseSuite)},
        !faults_.noBroker,
        {slot("addSupportedPixelFormat", t.pixelFormatSuite.addSupportedPixelFormat),
         slot("clearSupportedPixelFormats", t.pixelFormatSuite.clearSupportedPixelFormats), nullptr,
         nullptr, slot("getPixelFormat", t.pixelFormatSuite.getPixelFormat)},
        {slot("defineGroup", t.groupParamSuite.defineGroup)},
        {slot("updateParameterUi", t.paramUtilsSuite.updateParameterUi)}});
  }
  return *tables;
}

void TestHost::SetTranslation(int32_t index, std::string text) {
  std::lock_guard lock(mutex_);
  // Setting an index again replaces its text, which can invalidate the pointer LookupString gave
  // out for it earlier.
  translations_[index] = std::move(text);
}

HostError TestHost::ParameterSetup() {
  {
    // The lock ends before the command runs, since AddParameter locks the same mutex to count its
    // calls.
    std::lock_guard lock(mutex_);
    addParameterCalls_ = 0;
  }
  return SimulatedHost::ParameterSetup();
}

// Takes the lock itself, so callers must not hold mutex_. With calls from several threads, the
// log's order is the order in which they got the lock.
void TestHost::Log(HostCall call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

// Returns a copy, so the caller can walk it while further calls are being logged.
std::vector<HostCall> TestHost::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<HostCall> TestHost::CallsNamed(const std::string& name) const {
  std::lock_guard lock(mutex_);
  std::vector<HostCall> matching;
  for (const HostCall& call : calls_) {
    if (call.name == name) {
      matching.push_back(call);
    }
  }
  return matching;
}

std::vector<std::string> TestHost::CallNames() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  names.reserve(calls_.size());
  for (const HostCall& call : calls_) {
    names.push_back(call.name);
  }
  return names;
}

std::vector<ParameterUpdate> TestHost::parameterUpdates() const {
  std::lock_guard lock(mutex_);
  return updates_;
}

// Empties both records under one lock, so no reader sees just one of them cleared. Faults,
// translations and the addParameter count stay as they are.
void TestHost::ClearCalls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
  updates_.clear();
}

}  // namespace simhost
