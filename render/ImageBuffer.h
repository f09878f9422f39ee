// One image as a renderer sees it. The record never owns the pixels: they
// belong to the host's image and are valid only during the render command
// that filled it.
#pragma once

#include <cstdint>

struct ImageBuffer {
  int32_t rowBytes;      // signed distance from one row's first pixel to the next
  int32_t width;         // pixels per row
  int32_t height;        // rows
  void* pixels;          // first pixel of the first row
  uint32_t pixelFormat;  // host four-character code
};
