/*
 * The host's image-conversion library, as the row pipeline uses it.
 *
 * Rows in any of the eight host layouts (host/PixelFormatCodes.h) convert to
 * and from the working layout, four 32-bit floats per pixel in the order
 * V, U, Y, A (Y'CbCr Rec. 601, Y 0..1, U and V -0.5..0.5), converter format
 * kConverterFloatVUYA. The library is linked into the module (which exports
 * nothing but EffectMain); our own implementation lives in simhost/.
 */
#ifndef VIDEOLIMITER_HOST_HOSTIMAGECONVERTER_H
#define VIDEOLIMITER_HOST_HOSTIMAGECONVERTER_H

#include <stdint.h>

#include "host/PixelFormatCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The converter's number for the working layout. */
enum { kConverterFloatVUYA = 2309 };

/* The host's 8-byte description of a pixel format. */
typedef struct HostPixelFormatRecord {
  uint32_t code;     /* the four-character code */
  uint32_t reserved; /* 0 */
} HostPixelFormatRecord;

/* First translation call: fills `storage` from a four-character code and
 * returns its address. */
HostPixelFormatRecord* HostPixelFormatRecordFromCode(uint32_t code,
                                                     HostPixelFormatRecord* storage);

/* Second translation call: the converter's format number for a record, or -1
 * for a code the library does not know. */
int32_t HostConverterFormatFromRecord(HostPixelFormatRecord record);

/* Converts `rowCount` rows of `pixelCount` pixels from `src` in `srcFormat`
 * to `dst` in `dstFormat`. The two zero arguments are row strides in bytes
 * (0: rows are packed); `mode` must be 4 (alpha is converted too). Returns 0,
 * or 514 for an unknown format, a null row or a negative count, with nothing
 * written. */
int32_t ConvertImage(const void* src, int32_t srcRowBytes, int32_t srcFormat, void* dst,
                     int32_t dstRowBytes, int32_t dstFormat, int32_t pixelCount,
                     int32_t rowCount, int32_t mode);

/* Transient memory for rows too wide for the stack. Writes a non-zero token
 * (and a second value) for a block that must be given back; returns null,
 * with *token 0, when no block can be had. The block is 16-byte aligned. */
void* AllocateScratchBlock(uint64_t byteCount, uint64_t* token, uint64_t* releaseValue);
void FreeScratchBlock(uint64_t token, uint64_t releaseValue);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VIDEOLIMITER_HOST_HOSTIMAGECONVERTER_H */
