// isa/Sse2Lanes.h with the few members more that the band kernels of 16-bit
// and float frames need: 16-bit comparisons, samples widened to 32-bit lanes
// and floats, floats already in range truncated and narrowed back to
// samples. Each is the one SSE2 instruction (or two) that moves or converts
// the bits exactly; nothing is rounded but by the truncation the reference
// does too. Avx2SampleLanes.h and Avx512SampleLanes.h give the members the
// bodies that step by the lanes' width use. Include it only in a file built
// for SSE2.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "isa/Sse2Lanes.h"

namespace vltool::detail {

struct Sse2SampleLanes : Sse2Lanes {
  static I Eq16(I a, I b) noexcept { return _mm_cmpeq_epi16(a, b); }
  static I Gt32(I a, I b) noexcept { return _mm_cmpgt_epi32(a, b); }  // signed
  static I XorBits(I a, I b) noexcept { return _mm_xor_si128(a, b); }
  // mask ? a : b, bit by bit.
  static I SelectBits(I mask, I a, I b) noexcept {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
  }
  template <int kBits>
  static I ShiftLeft32(I v) noexcept {
    return _mm_slli_epi32(v, kBits);
  }
  static I Low32(I a, I b) noexcept { return _mm_unpacklo_epi32(a, b); }
  static I High32(I a, I b) noexcept { return _mm_unpackhi_epi32(a, b); }
  static I High64(I a, I b) noexcept { return _mm_unpackhi_epi64(a, b); }
  // Two 16-bit samples from memory (four bytes) into the low lanes.
  static I LoadQuarterBytes(const void* p) noexcept {
    int32_t bits;
    std::memcpy(&bits, p, sizeof bits);
    return _mm_cvtsi32_si128(bits);
  }
  static void StoreQuarterBytes(void* p, I v) noexcept {
    const int32_t bits = _mm_cvtsi128_si32(v);
    std::memcpy(p, &bits, sizeof bits);
  }
  // One 16-bit sample from memory into every word.
  static I BroadcastWord(const void* p) noexcept {
    uint16_t word;
    std::memcpy(&word, p, sizeof word);
    return _mm_set1_epi16(static_cast<int16_t>(word));
  }
  static F Int32ToFloats(I values) noexcept { return _mm_cvtepi32_ps(values); }
  // Floats in 0 .. 65535 to integers by truncation, as the reference's cast.
  static I Truncate(F x) noexcept { return _mm_cvttps_epi32(x); }
  // Two registers of integers in 0 .. 65535 to eight words: SSE2 narrows only
  // with signed saturation, so the integers go over by 2^15 and come back.
  static I Int32ToWords(I a, I b) noexcept {
    const I half = _mm_set1_epi32(0x8000);
    const I packed = _mm_packs_epi32(_mm_sub_epi32(a, half), _mm_sub_epi32(b, half));
    return _mm_xor_si128(packed, _mm_set1_epi16(static_cast<int16_t>(0x8000)));
  }
  static I Add32(I a, I b) noexcept { return _mm_add_epi32(a, b); }
  // The sum of the 32-bit lanes.
  static uint64_t Total32(I v) noexcept {
    alignas(16) uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
    return uint64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
  }
  // kLanes words (bytes) from memory, one a 32-bit lane, in memory order.
  static I LoadWordsAs32(const void* p) noexcept {
    return _mm_unpacklo_epi16(LoadHalfBytes(p), Zero());
  }
  static I LoadBytesAs32(const void* p) noexcept {
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(LoadQuarterBytes(p), Zero()), Zero());
  }
  // 32-bit lanes holding 0 .. 65535 (0 .. 255) into kLanes words (bytes) of
  // memory per register, the registers one after the other.
  static void StoreAsWords(void* p, I a) noexcept { StoreHalfBytes(p, Int32ToWords(a, Zero())); }
  static void StoreAsWords(void* p, I a, I b) noexcept { StoreBytes(p, Int32ToWords(a, b)); }
  static void StoreAsBytes(void* p, I a) noexcept {
    StoreQuarterBytes(p, _mm_packus_epi16(_mm_packs_epi32(a, Zero()), Zero()));
  }
  static void StoreAsBytes(void* p, I a, I b, I c, I d) noexcept {
    StoreBytes(p, _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d)));
  }
  // kBytes / 2 bytes from memory, one a word; words holding 0 .. 255 back
  // into as many bytes.
  static I LoadBytesAs16(const void* p) noexcept {
    return _mm_unpacklo_epi8(LoadHalfBytes(p), Zero());
  }
  static void StoreWordsAsBytes(void* p, I words) noexcept {
    StoreHalfBytes(p, _mm_packus_epi16(words, Zero()));
  }
  // Lanes in LoadPixels' order (lane b holds pixel PixelOfLane(b)) put in
  // pixel order; the order is the same on four lanes.
  static I InPixelOrder(I v) noexcept { return v; }
  // Lane b: the 16-bit sample PixelOfLane(b) >> shift (0 .. 2) of `samples`.
  static I CoveringWords32(const unsigned char* samples, int shift) noexcept {
    if (shift == 0) {
      return LoadWordsAs32(samples);
    }
    if (shift == 1) {
      const I half = LoadQuarterBytes(samples);
      return _mm_unpacklo_epi16(_mm_unpacklo_epi16(half, half), Zero());
    }
    return _mm_unpacklo_epi16(BroadcastWord(samples), Zero());
  }
  static I AsBits(F x) noexcept { return _mm_castps_si128(x); }
  static F AsFloats(I x) noexcept { return _mm_castsi128_ps(x); }
};

}  // namespace vltool::detail
