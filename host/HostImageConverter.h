/*
 * The host's image-conversion library, as the row pipeline uses it.
 *
 * Rows in any of the eight host layouts (host/PixelFormatCodes.h) convert to
 * and from the working layout, four 32-bit floats per pixel in the order
 * V, U, Y, A (Y'CbCr Rec. 601, Y 0..1, U and V -0.5..0.5), converter format
 * kConverterFloatVUYA. The library is linked into the module (which exports
 * nothing but EffectMain); our own implementation lives in convert/.
 *
 * The library has a format number for each of the eight host layouts; the
 * pipeline learns them from the two translation calls below, and the
 * library's table of the layouts (convert/PixelFormatTraits.h) holds them.
 *
 * Colour: RGB layouts convert with the Rec. 601 matrix, Rec. 709 layouts go
 * through R'G'B' to Rec. 601 and back. Nothing is clamped on the way in
 * (super-white, super-black and over-saturated chroma reach the working
 * layout as they are). Integer layouts round to nearest (halves up) and clamp
 * on the way out; NaN gives 0 and infinities clamp. Float layouts keep every
 * value, NaN and infinities included. An integer pixel converted to the
 * working layout and straight back comes back bit for bit.
 */
#ifndef VIDEOLIMITER_HOST_HOSTIMAGECONVERTER_H
#define VIDEOLIMITER_HOST_HOSTIMAGECONVERTER_H

#include <stdint.h>

#include "host/HostEffectInterface.h"
#include "host/PixelFormatCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The converter's number for the working layout. */
enum { kConverterFloatVUYA = 2309 };

/* ConvertImage's one mode: alpha is converted with the colour. */
enum { kConvertModeWithAlpha = 4 };

/* The host's 8-byte description of a pixel format. */
typedef struct HostPixelFormatRecord {
  uint32_t code;     /* the four-character code */
  uint32_t reserved; /* 0 */
} HostPixelFormatRecord;

/* First translation call: fills `storage` from a four-character code and
 * returns its address (null storage: nothing written, null returned). */
HostPixelFormatRecord* HostPixelFormatRecordFromCode(uint32_t code, HostPixelFormatRecord* storage);

/* Second translation call: the converter's format number for a record, or -1
 * for a code the library does not know. */
int32_t HostConverterFormatFromRecord(HostPixelFormatRecord record);

/* Converts `rowCount` rows of `pixelCount` pixels from `src` in `srcFormat`
 * to `dst` in `dstFormat`, any of the eight formats to any other (two host
 * layouts convert through the working layout, pixel by pixel); the same
 * format on both sides copies the bytes as they are.
 *
 * srcRowBytes and dstRowBytes are the distances in bytes from one row's start
 * to the next, negative for bottom-up images; 0 means packed rows. `mode`
 * must be kConvertModeWithAlpha. Source and destination rows must not
 * overlap.
 *
 * Returns 0, also for a pixel or row count of 0 (then nothing is read or
 * written). Returns kHostErrBadInput, with nothing written, for an unknown
 * format number, another mode, a negative count or a null row. */
int32_t ConvertImage(const void* src, int32_t srcRowBytes, int32_t srcFormat, void* dst,
                     int32_t dstRowBytes, int32_t dstFormat, int32_t pixelCount, int32_t rowCount,
                     int32_t mode);

/* Transient memory for rows too wide for the stack: a 16-byte aligned block
 * of at least `byteCount` bytes (a byte count of 0 still gives a block).
 * Writes a non-zero token and a second value; both go back to
 * FreeScratchBlock, and together they carry all it needs, so the library
 * keeps no record of live blocks. Returns null, with 0 written to both, when
 * no block can be had (more than 64 GiB asked for, the allocator refuses) and
 * for a null `token` or `releaseValue`, since such a block could never be
 * given back.
 *
 * FreeScratchBlock ignores a pair that cannot come from one
 * AllocateScratchBlock call (either value 0, a token off the 16-byte grid,
 * values further apart than the alignment): none of these reaches the heap.
 * A block must be given back exactly once: keeping no record, the library
 * cannot tell a second return of a block from the first. */
void* AllocateScratchBlock(uint64_t byteCount, uint64_t* token, uint64_t* releaseValue);
void FreeScratchBlock(uint64_t token, uint64_t releaseValue);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VIDEOLIMITER_HOST_HOSTIMAGECONVERTER_H */
