// Every callback and suite function the simulated host offers the effect:
// the answers alone, no log and no failure beyond a bad argument.
#include "simhost/HostCallbacks.h"

#include <algorithm>
#include <cstring>

#include "simhost/RegionCopy.h"
#include "simhost/SimulatedHost.h"

namespace simhost {
namespace {

// A table longer than this is not a table.
constexpr uint64_t kMaxStringEntries = 4096;
// Host texts live in buffers of this size, terminator included.
constexpr size_t kHostTextBytes = kMessageTextBytes;
// Handles are for small blocks of state.
constexpr uint64_t kMaxHandleBytes = uint64_t{1} << 30;

// The reference is the host object's address in another type, so a null reference comes out as a
// null host, which the callers test for.
SimulatedHost* FromRef(EffectRef effectRef) {
  return reinterpret_cast<SimulatedHost*>(effectRef);
}

// Length of a text, reading at most `limit` bytes of it.
size_t BoundedLength(const char* text, size_t limit) {
  // Without a terminator in the first `limit` bytes the result is `limit` itself, which is how
  // CopyText cuts a long text.
  const void* end = std::memchr(text, '\0', limit);
  return end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - text) : limit;
}

}  // namespace

// Entries are matched by position, so their order has to follow the members of HostTables; the two
// null slots are suite functions this host does not offer.
const HostTables HostCallbacks::kTables = {
    &HostCallbacks::AddParameter,
    &HostCallbacks::RegisterStrings,
    &HostCallbacks::LookupString,
    &HostCallbacks::ReleaseStrings,
    {&HostCallbacks::CopyRegion, &HostCallbacks::AllocateHandle, &HostCallbacks::FreeHandle,
     &HostCallbacks::PrintText, &HostCallbacks::CopyText},
    {&HostCallbacks::AcquireSuite, &HostCallbacks::ReleaseSuite},
    true,
    {&HostCallbacks::AddSupportedPixelFormat, &HostCallbacks::ClearSupportedPixelFormats, nullptr,
     nullptr, &HostCallbacks::GetPixelFormat},
    {&HostCallbacks::DefineGroup},
    {&HostCallbacks::UpdateParameterUi},
};

const HostTables& SimulatedHost::Tables() const {
  // One constant set of tables serves every host object, so a callback finds its host through the
  // effect reference or SimulatedHost::Current().
  return HostCallbacks::kTables;
}

// ---- Parameters ------------------------------------------------------------

HostError HostCallbacks::AddParameter(EffectRef effectRef, int32_t /*position*/,
                                      const ParameterDefinition* definition) {
  SimulatedHost* host = FromRef(effectRef);
  if (host == nullptr || definition == nullptr) {
    return kHostErrBadInput;
  }
  std::lock_guard lock(host->mutex_);
  // Keep our own copy of the record and of the texts it points to: the effect
  // reuses its buffers once we return.
  ParameterDefinition copy = *definition;
  // Each text gets its own heap string. The vector may move its pointers as it grows, but the
  // strings stay put, so the c_str() addresses stored in the records remain valid.
  auto keepText = [host](const char* text) -> const char* {
    if (text == nullptr) {
      return nullptr;
    }
    host->definitionTexts_.push_back(std::make_unique<std::string>(text));
    return host->definitionTexts_.back()->c_str();
  };
  // The type decides which member of valueArea holds a text pointer; records of other types are
  // kept exactly as copied.
  if (copy.parameterType == kParamTypeCheckbox) {
    copy.valueArea.checkbox.labelText = keepText(definition->valueArea.checkbox.labelText);
  } else if (copy.parameterType == kParamTypePopup) {
    copy.valueArea.popup.choicesText = keepText(definition->valueArea.popup.choicesText);
  }
  // The position argument is ignored: records stand in the order of the calls.
  host->definitions_.push_back(copy);
  return kHostErrNone;
}

// ---- String table ------------------------------------------------------------

HostError HostCallbacks::RegisterStrings(StringTableRef* slot, int32_t magic) {
  // No effect reference comes with the string calls, so they work on the current host.
  SimulatedHost* host = SimulatedHost::Current();
  if (host == nullptr || slot == nullptr) {
    return kHostErrBadInput;
  }
  std::lock_guard lock(host->mutex_);
  // The slot works both ways: it brings in the descriptor's address and, on success only, leaves
  // with the handle that LookupString and ReleaseStrings expect.
  const auto* descriptor = static_cast<const RawStringDescriptor*>(*slot);
  const char* tag = descriptor != nullptr && descriptor->tag != nullptr ? descriptor->tag : "";
  if (descriptor == nullptr || descriptor->entries == nullptr ||
      descriptor->entryCount > kMaxStringEntries) {
    return kHostErrBadInput;
  }

  auto registration = std::make_unique<SimulatedHost::Registration>();
  StringRegistration& info = registration->info;
  info.tag = tag;
  info.entryCount = descriptor->entryCount;
  info.magic = magic;
  // Reading ends at the entry count or at the first null text, whichever comes first.
  for (uint64_t i = 0; i < descriptor->entryCount; ++i) {
    const char* text = descriptor->entries[i].text;
    if (text == nullptr) {
      break;  // the terminator
    }
    const std::string entry = text;
    // Only the first '=' splits: "Size=a=b" gives key "Size" and text "a=b". An entry without one
    // becomes a key with an empty text, so both lists stay the same length and share their
    // indexes.
    const size_t equals = entry.find('=');
    info.keys.push_back(equals == std::string::npos ? entry : entry.substr(0, equals));
    info.defaultTexts.push_back(equals == std::string::npos ? std::string()
                                                            : entry.substr(equals + 1));
  }
  // The last counted entry is kept as raw bytes even if the loop stopped before it. The test keeps
  // a count of 0 from wrapping to a huge index.
  if (descriptor->entryCount > 0) {
    std::memcpy(info.lastEntry.data(), &descriptor->entries[descriptor->entryCount - 1],
                sizeof(info.lastEntry));
  }
  // The handle is the address of our record of the registration.
  const void* handle = registration.get();
  // Moving the pointer changes the owner, not the address, so the handle taken above still names
  // the record.
  host->registrations_[handle] = std::move(registration);
  host->lastRegistration_ = handle;
  *slot = const_cast<void*>(handle);
  return kHostErrNone;
}

const char* HostCallbacks::LookupString(StringTableRef table, int32_t index, int32_t, int32_t) {
  SimulatedHost* host = SimulatedHost::Current();
  if (host == nullptr) {
    return "";
  }
  std::lock_guard lock(host->mutex_);
  const char* text = "";
  // The table reference serves only as a search key and is not dereferenced; an unknown one, like
  // an index out of range, yields the empty text.
  if (auto found = host->registrations_.find(table); found != host->registrations_.end()) {
    const std::vector<std::string>& texts = found->second->info.defaultTexts;
    if (index >= 0 && static_cast<size_t>(index) < texts.size()) {
      text = texts[static_cast<size_t>(index)].c_str();
    }
  }
  // The text belongs to the registration, so the pointer must not be used after ReleaseStrings has
  // erased it.
  return text;
}

HostError HostCallbacks::ReleaseStrings(StringTableRef* slot) {
  SimulatedHost* host = SimulatedHost::Current();
  if (host == nullptr) {
    return kHostErrBadInput;
  }
  std::lock_guard lock(host->mutex_);
  // A null slot becomes a null handle, which was never registered, so the erase finds nothing and
  // the call fails; so does a second release of the same handle.
  const void* handle = slot != nullptr ? *slot : nullptr;
  if (host->registrations_.erase(handle) == 0) {
    return kHostErrBadInput;
  }
  // Keeps lastRegistration_ from naming a record that has just been destroyed.
  if (host->lastRegistration_ == handle) {
    host->lastRegistration_ = nullptr;
  }
  return kHostErrNone;
}

// ---- Utilities -----------------------------------------------------------------

HostError HostCallbacks::CopyRegion(EffectRef effectRef, const ImageRecord* src, ImageRecord* dst,
                                    const HostRect* srcRect, const HostRect* dstRect) {
  SimulatedHost* host = FromRef(effectRef);
  if (host == nullptr || src == nullptr || dst == nullptr || srcRect == nullptr ||
      dstRect == nullptr) {
    return kHostErrBadInput;
  }
  int32_t srcBytes = 0;
  int32_t dstBytes = 0;
  {
    // The lock covers the two format lookups only; the pixel copy below runs without it.
    std::lock_guard lock(host->mutex_);
    srcBytes = BytesPerPixel(host->FormatOfLocked(src));
    dstBytes = BytesPerPixel(host->FormatOfLocked(dst));
  }
  // The copy takes a single pixel size for both sides, so 4 bytes against 16 is refused. Sizes are
  // compared, not formats: two different formats of equal size pass.
  if (srcBytes == 0 || srcBytes != dstBytes) {
    return kHostErrBadInput;
  }
  // The qualified name is needed: a plain CopyRegion would find this member function instead of
  // the namespace's one.
  simhost::CopyRegion(*src, *dst, *srcRect, *dstRect, srcBytes);
  return kHostErrNone;
}

HostHandle HostCallbacks::AllocateHandle(uint64_t size) {
  SimulatedHost* host = SimulatedHost::Current();
  if (host == nullptr) {
    return nullptr;
  }
  std::lock_guard lock(host->mutex_);
  if (size > kMaxHandleBytes) {
    return nullptr;
  }
  SimulatedHost::Allocation allocation;
  // Exactly `size` bytes, zeroed, so a write past the block is caught by the sanitizers.
  allocation.block = std::make_unique<unsigned char[]>(std::max<uint64_t>(size, 1));
  // The handle is the address of a cell that holds the block's address, so the effect reaches its
  // memory through two steps. The cell is on the heap and stays in place when the allocation moves
  // into the map. A request for 0 bytes still gets a one-byte block and a handle of its own.
  allocation.cell = std::make_unique<void*>(allocation.block.get());
  HostHandle handle = allocation.cell.get();
  host->allocations_.emplace(handle, std::move(allocation));
  return handle;
}

void HostCallbacks::FreeHandle(HostHandle handle) {
  SimulatedHost* host = SimulatedHost::Current();
  if (host == nullptr) {
    return;
  }
  std::lock_guard lock(host->mutex_);
  // Erasing the entry frees both the cell and its block; a handle that is not in the map changes
  // nothing.
  host->allocations_.erase(handle);
}

HostError HostCallbacks::PrintText(char* buffer, const char* text) {
  return CopyText(buffer, text);  // the host prints nothing itself
}

HostError HostCallbacks::CopyText(char* buffer, const char* text) {
  if (buffer == nullptr) {
    return kHostErrBadInput;
  }
  const char* source = text != nullptr ? text : "";
  // One byte is held back for the terminator, so at most kHostTextBytes - 1 characters are copied.
  // A shorter text writes only its own length plus one.
  const size_t length = BoundedLength(source, kHostTextBytes - 1);
  std::memcpy(buffer, source, length);
  buffer[length] = '\0';
  return kHostErrNone;
}

// ---- Suites ----------------------------------------------------------------------

HostError HostCallbacks::AcquireSuite(const char* name, int32_t version, const void** suite) {
  SimulatedHost* host = SimulatedHost::Current();
  if (host == nullptr || name == nullptr || suite == nullptr) {
    return kHostErrBadInput;
  }
  // The tables are constant and static, so they are read before the lock is taken, and a suite
  // pointer stays valid even after its release.
  const HostTables& tables = host->Tables();
  const std::string suiteName = name;
  const void* table = nullptr;
  // Name and version must both match exactly; a newer or older version of a known suite counts as
  // unavailable.
  if (suiteName == kPixelFormatSuiteName && version == kPixelFormatSuiteVersion) {
    table = &tables.pixelFormatSuite;
  } else if (suiteName == kGroupParamSuiteName && version == kGroupParamSuiteVersion) {
    table = &tables.groupParamSuite;
  } else if (suiteName == kParamUtilsSuiteName && version == kParamUtilsSuiteVersion) {
    table = &tables.paramUtilsSuite;
  }
  *suite = table;
  // The caller's pointer has already been set to null here, so a refused request leaves no stale
  // suite behind.
  if (table == nullptr) {
    return kHostErrSuiteUnavailable;
  }
  std::lock_guard lock(host->mutex_);
  // Holds are counted by name; the first acquire creates the entry at 0 before adding one.
  ++host->suiteHolds_[suiteName];
  return kHostErrNone;
}

HostError HostCallbacks::ReleaseSuite(const char* name, int32_t /*version*/) {
  SimulatedHost* host = SimulatedHost::Current();
  if (host == nullptr || name == nullptr) {
    return kHostErrBadInput;
  }
  std::lock_guard lock(host->mutex_);
  // Takes back one hold under the name, whatever the version, so matched acquires and releases
  // bring the count to 0.
  --host->suiteHolds_[name];
  return kHostErrNone;
}

HostError HostCallbacks::AddSupportedPixelFormat(EffectRef effectRef, uint32_t code) {
  SimulatedHost* host = FromRef(effectRef);
  if (host == nullptr) {
    return kHostErrBadInput;
  }
  std::lock_guard lock(host->mutex_);
  // Codes are kept in call order, repeats included, and are not checked against any list.
  host->supportedFormats_.push_back(code);
  return kHostErrNone;
}

HostError HostCallbacks::ClearSupportedPixelFormats(EffectRef effectRef) {
  SimulatedHost* host = FromRef(effectRef);
  if (host == nullptr) {
    return kHostErrBadInput;
  }
  std::lock_guard lock(host->mutex_);
  host->supportedFormats_.clear();
  return kHostErrNone;
}

HostError HostCallbacks::GetPixelFormat(const ImageRecord* image, uint32_t* code) {
  SimulatedHost* host = SimulatedHost::Current();
  if (host == nullptr || code == nullptr) {
    return kHostErrBadInput;
  }
  std::lock_guard lock(host->mutex_);
  *code = image != nullptr ? host->FormatOfLocked(image) : 0;
  // A null image or a format of 0 writes 0 and fails, and Render then returns that error as its
  // own result without drawing.
  return *code != 0 ? kHostErrNone : kHostErrBadInput;
}

// The host keeps no group bookkeeping of its own.
HostError HostCallbacks::DefineGroup(EffectRef effectRef, int32_t, int32_t) {
  // The group's arguments are ignored; only a null reference makes the call fail.
  return FromRef(effectRef) != nullptr ? kHostErrNone : kHostErrBadInput;
}

// Takes over the whole flags word, not just the hidden bit, so a caller has to start from the
// host's own record, as UpdateParameterVisibility does with its copies, or the other flags are
// lost.
HostError HostCallbacks::UpdateParameterUi(EffectRef effectRef, int32_t index,
                                           const ParameterDefinition* definition) {
  SimulatedHost* host = FromRef(effectRef);
  if (host == nullptr || definition == nullptr) {
    return kHostErrBadInput;
  }
  std::lock_guard lock(host->mutex_);
  // The index counts from 0 in parameters_, not in the definitions_ that AddParameter fills: with
  // 18 records, 17 is the last one accepted.
  if (index < 0 || static_cast<size_t>(index) >= host->parameters_.size()) {
    return kHostErrBadInput;
  }
  // Only the presentation changes: the host keeps its values.
  host->parameters_[static_cast<size_t>(index)].interfaceFlags = definition->interfaceFlags;
  return kHostErrNone;
}

}  // namespace simhost
