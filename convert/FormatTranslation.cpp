// The two translation calls: host code -> 8-byte record -> converter number.
#include "convert/LibraryCalls.h"
#include "convert/PixelFormatTraits.h"

namespace vl::converter {

HostPixelFormatRecord* RecordFromCode(uint32_t code, HostPixelFormatRecord* storage) noexcept {
  if (storage != nullptr) {
    storage->code = code;
    storage->reserved = 0;
  }
  return storage;
}

int32_t FormatFromRecord(HostPixelFormatRecord record) noexcept {
  const auto index = FindFormatByCode(record.code);
  return index ? kPixelFormats[*index].converterFormat : -1;
}

}  // namespace vl::converter
