/* clang-format off */
/*
 * Host pixel-format codes: a four-character code whose first character is the
 * lowest byte. These are the eight layouts the effect handles.
 *
 * | code   | bytes | order      | samples   | colour              | scale                                  |
 * |--------|-------|------------|-----------|---------------------|----------------------------------------|
 * | "bgra" | 4     | B, G, R, A | u8        | RGB                 | 0..255 full range                      |
 * | "Bgra" | 8     | B, G, R, A | u16       | RGB                 | 0..65535 full range                    |
 * | "BGra" | 16    | B, G, R, A | f32       | RGB                 | 0..1, not clamped                      |
 * | "vuya" | 4     | V, U, Y, A | u8        | Y'CbCr Rec. 601     | Y 16..235, C 16..240 (128), A 0..255   |
 * | "Vuya" | 8     | V, U, Y, A | u16       | Y'CbCr Rec. 601     | Y 4096..60160, C 4096..61440 (32768)   |
 * | "VUya" | 16    | V, U, Y, A | f32       | Y'CbCr Rec. 601     | Y 0..1, U/V -0.5..0.5 (working layout) |
 * | "vUYa" | 16    | V, U, Y, A | f32       | Y'CbCr Rec. 709     | as "VUya"                              |
 * | "VUYA" | 4     | V, U, Y, A | u8        | Y'CbCr Rec. 709     | as "vuya"                              |
 */
/* clang-format on */
#ifndef VIDEOLIMITER_HOST_PIXELFORMATCODES_H
#define VIDEOLIMITER_HOST_PIXELFORMATCODES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t HostPixelFormat;

#define VL_FOURCC(a, b, c, d)                                                                \
  ((uint32_t)(uint8_t)(a) | ((uint32_t)(uint8_t)(b) << 8) | ((uint32_t)(uint8_t)(c) << 16) | \
   ((uint32_t)(uint8_t)(d) << 24))

enum {
  kPixelFormatBgra8 = 0x61726762,      /* "bgra" */
  kPixelFormatBgra16 = 0x61726742,     /* "Bgra" */
  kPixelFormatBgra32f = 0x61724742,    /* "BGra" */
  kPixelFormatVuya8 = 0x61797576,      /* "vuya" */
  kPixelFormatVuya16 = 0x61797556,     /* "Vuya" */
  kPixelFormatVuya32f = 0x61795556,    /* "VUya": the working layout */
  kPixelFormatVuya709f32 = 0x61595576, /* "vUYa" */
  kPixelFormatVuya709u8 = 0x41595556   /* "VUYA" */
};

#ifdef __cplusplus
} /* extern "C" */

static_assert(kPixelFormatBgra8 == VL_FOURCC('b', 'g', 'r', 'a'));
static_assert(kPixelFormatBgra16 == VL_FOURCC('B', 'g', 'r', 'a'));
static_assert(kPixelFormatBgra32f == VL_FOURCC('B', 'G', 'r', 'a'));
static_assert(kPixelFormatVuya8 == VL_FOURCC('v', 'u', 'y', 'a'));
static_assert(kPixelFormatVuya16 == VL_FOURCC('V', 'u', 'y', 'a'));
static_assert(kPixelFormatVuya32f == VL_FOURCC('V', 'U', 'y', 'a'));
static_assert(kPixelFormatVuya709f32 == VL_FOURCC('v', 'U', 'Y', 'a'));
static_assert(kPixelFormatVuya709u8 == VL_FOURCC('V', 'U', 'Y', 'A'));
#endif

#endif /* VIDEOLIMITER_HOST_PIXELFORMATCODES_H */
