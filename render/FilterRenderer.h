// The base of every filter's renderer: a table of virtual operations and the
// one pixel format a filter without its own list supports.
#pragma once

#include <cstdint>

#include "host/PixelFormatCodes.h"

namespace VXFilter {

class FilterRenderer {
 public:
  FilterRenderer() noexcept = default;
  FilterRenderer(const FilterRenderer&) = delete;
  FilterRenderer& operator=(const FilterRenderer&) = delete;

  // The slots below keep this order; derived renderers add theirs after them.
  virtual ~FilterRenderer() = default;
  virtual void HookA() {}
  virtual void HookB() {}
  // Points *codes at the supported codes and returns how many there are.
  virtual int32_t GetSupportedPixelFormats(const uint32_t** codes) {
    if (codes != nullptr) {
      *codes = &defaultPixelFormat;
    }
    return 1;
  }
  virtual int32_t GetFlag() { return 0; }

 protected:
  uint32_t defaultPixelFormat = kPixelFormatBgra8;
};

}  // namespace VXFilter
