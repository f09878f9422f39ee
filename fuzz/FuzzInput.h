// Reads a fuzzer's bytes front to back as little-endian values. Once the
// bytes run out every read gives zeros, so any input decodes to something.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzz {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t remaining() const { return size_ - offset_; }

  // Copies up to `count` bytes into `out` and zero-fills the rest.
  void Read(void* out, size_t count) {
    const size_t available = count < remaining() ? count : remaining();
    if (available > 0) {
      std::memcpy(out, data_ + offset_, available);
    }
    if (count > available) {
      std::memset(static_cast<unsigned char*>(out) + available, 0, count - available);
    }
    offset_ += available;
  }

  template <typename T>
  T Take() {
    T value;
    Read(&value, sizeof value);
    return value;
  }

  uint8_t Byte() { return Take<uint8_t>(); }
  bool Bit() { return (Byte() & 1) != 0; }

  // A value in [0, bound), bound > 0, from as few bytes as the bound needs.
  uint32_t Below(uint32_t bound) {
    if (bound <= 0x100) {
      return Take<uint8_t>() % bound;
    }
    if (bound <= 0x10000) {
      return Take<uint16_t>() % bound;
    }
    return Take<uint32_t>() % bound;
  }

  // A float in [low, high] from 16 bits of input.
  float InRange(float low, float high) {
    const float t = static_cast<float>(Take<uint16_t>()) / 65535.0f;
    return low + (high - low) * t;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
};

}  // namespace fuzz
