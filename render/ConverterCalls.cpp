/*
 * Passes the row pipeline's format lookups and row conversions straight to the host's converter,
 * keeping no state between calls.
 */
#include "render/ConverterCalls.h"

#include "host/HostImageConverter.h"

int32_t TranslatePixelFormat(uint32_t code) {
  HostPixelFormatRecord storage{};
  const HostPixelFormatRecord* record = HostPixelFormatRecordFromCode(code, &storage);
  // A null record falls back to `storage`, zeroed unless the lookup wrote to it.
  return HostConverterFormatFromRecord(record != nullptr ? *record : storage);
}

void ConvertImageRows(const void* src, int32_t srcRowBytes, int32_t srcFormat, void* dst,
                      int32_t dstRowBytes, int32_t dstFormat, int32_t pixelCount,
                      int32_t rowCount) {
  // The result tells nothing the pipeline could act on.
  (void)ConvertImage(src, srcRowBytes, srcFormat, dst, dstRowBytes, dstFormat, pixelCount, rowCount,
                     kConvertModeWithAlpha);
}
