// The functions the simulated host puts into the records it hands the effect.
#pragma once

#include <cstdint>

#include "host/HostEffectInterface.h"
#include "host/ParameterDefinition.h"
#include "simhost/HostTables.h"

namespace simhost {

class SimulatedHost;

// The string table as the effect lays it out: four 64-bit values per entry.
struct RawStringEntry {
  const char* text;
  uint64_t hostSlots[3];
};
struct RawStringDescriptor {
  const char* tag;
  uint64_t entryCount;
  const RawStringEntry* entries;
  uint64_t reserved;
};

struct HostCallbacks {
  // Every slot filled with the functions below.
  static const HostTables kTables;

  static HostError AddParameter(EffectRef effectRef, int32_t position,
                                const ParameterDefinition* definition);
  static HostError RegisterStrings(StringTableRef* slot, int32_t magic);
  static const char* LookupString(StringTableRef table, int32_t index, int32_t reserved1,
                                  int32_t reserved2);
  static HostError ReleaseStrings(StringTableRef* slot);

  static HostError CopyRegion(EffectRef effectRef, const ImageRecord* src, ImageRecord* dst,
                              const HostRect* srcRect, const HostRect* dstRect);
  static HostHandle AllocateHandle(uint64_t size);
  static void FreeHandle(HostHandle handle);
  static HostError PrintText(char* buffer, const char* text);
  static HostError CopyText(char* buffer, const char* text);

  static HostError AcquireSuite(const char* name, int32_t version, const void** suite);
  static HostError ReleaseSuite(const char* name, int32_t version);

  static HostError AddSupportedPixelFormat(EffectRef effectRef, uint32_t code);
  static HostError ClearSupportedPixelFormats(EffectRef effectRef);
  static HostError GetPixelFormat(const ImageRecord* image, uint32_t* code);
  static HostError DefineGroup(EffectRef effectRef, int32_t position, int32_t kind);
  static HostError UpdateParameterUi(EffectRef effectRef, int32_t index,
                                     const ParameterDefinition* definition);
};

}  // namespace simhost
