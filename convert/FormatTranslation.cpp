// The two translation calls: host code -> 8-byte record -> converter number.
#include "host/HostImageConverter.h"
#include "convert/ConverterState.h"
#include "convert/PixelFormatTraits.h"

using vl::converter::ConverterCall;

extern "C" HostPixelFormatRecord* HostPixelFormatRecordFromCode(uint32_t code,
                                                                HostPixelFormatRecord* storage) {
  if (storage != nullptr) {
    storage->code = code;
    storage->reserved = 0;
  }
  vl::converter::NoteConverterCall({.kind = ConverterCall::Kind::kRecordFromCode, .code = code});
  return storage;
}

extern "C" int32_t HostConverterFormatFromRecord(HostPixelFormatRecord record) {
  const auto index = vl::converter::FindFormatByCode(record.code);
  const int32_t format = index ? vl::converter::kPixelFormats[*index].converterFormat : -1;
  vl::converter::NoteConverterCall(
      {.kind = ConverterCall::Kind::kFormatFromRecord, .code = record.code, .result = format});
  return format;
}
