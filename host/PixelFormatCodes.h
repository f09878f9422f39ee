/*
 * Host pixel-format codes: a four-character code whose first character is the
 * lowest byte. These are the eight layouts the effect handles; what each one
 * holds is the host's image-conversion library's to say, and its table
 * (convert/PixelFormatTraits.h) describes them.
 */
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
