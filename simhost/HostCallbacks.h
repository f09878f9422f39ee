// The functions the simulated host puts into the records it hands the effect.
#pragma once

#include "host/HostEffectInterface.h"
#include "host/ParameterDefinition.h"

namespace simhost {

class SimulatedHost;

struct HostCallbacks {
  // The host answering context-free callbacks on this thread, or null.
  static SimulatedHost* Current();
  static void SetCurrent(SimulatedHost* host);

  // Every slot filled; the host hands out copies with the slots that
  // HostFaults::nullSlots names set to null.
  static const UtilityCallbacks kUtilities;
  static const SuiteBroker kBroker;
  static const PixelFormatSuite1 kPixelFormatSuite;
  static const GroupParamSuite1 kGroupParamSuite;
  static const ParamUtilsSuite2 kParamUtilsSuite;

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
  static HostError WriteText(const char* callName, char* buffer, const char* text);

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
