/*
 * Reads an H.264 sequence parameter set bit by bit and lists the unit types of a packet.
 * ReadAvcSequenceHeader picks the layout by the first byte, an avcC record or a start-code stream,
 * and both routes end in ReadSps with the unit's header byte still in place. ReadSps has Rbsp
 * strip that byte and the escape bytes, then takes the fields in bitstream order from one
 * BitReader, since nothing marks where a field begins. A read past the end sets a flag that stays
 * set, so ReadSps can read on and decide at its end.
 */
#include "tools/media/AvcSequenceHeader.h"

#include <vector>

namespace vltool {

namespace {

constexpr int kSpsNalType = 7;

// Reads bits most significant first from an RBSP (emulation prevention
// removed); reading past the end sets `failed` and gives zeros.
class BitReader {
 public:
  explicit BitReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

  bool failed() const { return failed_; }

  uint32_t Bits(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      value = (value << 1) | Bit();
    }
    return value;
  }

  uint32_t Bit() {
    if (position_ >= bytes_.size() * 8) {
      failed_ = true;
      return 0;
    }
    const uint32_t bit = (bytes_[position_ / 8] >> (7 - position_ % 8)) & 1U;
    ++position_;
    return bit;
  }

  // ue(v); codes beyond 32 bits are not valid in a parameter set.
  uint32_t Unsigned() {
    // Exp-Golomb: n zeros, a one, then n more bits, giving 2^n - 1 plus those bits. 00101 has two
    // zeros and the trailing bits 01, so 3 + 1 = 4. The limit of 31 zeros keeps the result within
    // 32 bits.
    int zeros = 0;
    while (Bit() == 0) {
      if (failed_ || ++zeros > 31) {
        failed_ = true;
        return 0;
      }
    }
    return static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + Bits(zeros));
  }

  // se(v).
  int32_t Signed() {
    // Odd codes are positive and even ones negative: 1, 2, 3, 4 give 1, -1, 2, -2.
    const uint32_t code = Unsigned();
    const auto magnitude = static_cast<int32_t>((code + 1) / 2);
    return (code & 1U) != 0 ? magnitude : -magnitude;
  }

 private:
  // Held by reference, so the vector must outlive the reader; ReadSps keeps both as locals, the
  // vector first.
  const std::vector<uint8_t>& bytes_;
  size_t position_ = 0;
  bool failed_ = false;
};

// The NAL unit's payload without its header byte and with every emulation
// prevention byte (00 00 03) taken out.
std::vector<uint8_t> Rbsp(const uint8_t* nal, size_t size) {
  std::vector<uint8_t> bytes;
  bytes.reserve(size);
  int zeros = 0;
  for (size_t i = 1; i < size; ++i) {
    if (zeros >= 2 && nal[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = nal[i] == 0 ? zeros + 1 : 0;
    bytes.push_back(nal[i]);
  }
  return bytes;
}

// The values are not kept, but they must be decoded: once `next` becomes 0 the list has no more
// deltas in the stream, so its length in bits depends on them. A first delta of -8 gives (8 - 8 +
// 256) % 256 = 0, and the other entries read nothing.
void SkipScalingList(BitReader& bits, int entries) {
  int last = 8;
  int next = 8;
  for (int j = 0; j < entries && !bits.failed(); ++j) {
    if (next != 0) {
      next = (last + bits.Signed() + 256) % 256;
    }
    last = next == 0 ? last : next;
  }
}

std::optional<AvcHrd> ReadHrd(BitReader& bits) {
  const uint32_t count = bits.Unsigned() + 1;
  if (count > 32) {
    return std::nullopt;
  }
  const uint32_t rateScale = bits.Bits(4);
  const uint32_t sizeScale = bits.Bits(4);
  AvcHrd hrd;
  for (uint32_t i = 0; i < count; ++i) {
    const int64_t rate = int64_t{bits.Unsigned()} + 1;
    const int64_t buffer = int64_t{bits.Unsigned()} + 1;
    const bool constant = bits.Bit() != 0;
    // Only the first entry is kept; the others are read to reach what follows. A stored rate of
    // 15624 with a scale of 0 gives 15625 << 6 = 1000000 b/s.
    if (i == 0) {
      hrd.bitRate = rate << (6 + rateScale);
      hrd.bufferSize = buffer << (4 + sizeScale);
      hrd.constantRate = constant;
    }
  }
  bits.Bits(20);  // the four delay and offset lengths
  return bits.failed() ? std::nullopt : std::optional<AvcHrd>(hrd);
}

void ReadVui(BitReader& bits, AvcSequenceHeader& header) {
  constexpr uint32_t kExtendedSar = 255;
  // The eight bits are there only when the flag is set, which the short circuit of && respects;
  // 255 means that a width and a height of 16 bits each follow.
  if (bits.Bit() != 0 && bits.Bits(8) == kExtendedSar) {  // aspect ratio
    bits.Bits(32);
  }
  if (bits.Bit() != 0) {  // overscan
    bits.Bit();
  }
  if (bits.Bit() != 0) {  // video signal type
    bits.Bits(4);
    if (bits.Bit() != 0) {
      bits.Bits(24);  // primaries, transfer, matrix
    }
  }
  if (bits.Bit() != 0) {  // chroma location
    bits.Unsigned();
    bits.Unsigned();
  }
  if (bits.Bit() != 0) {  // timing
    bits.Bits(32);
    bits.Bits(32);
    bits.Bit();
  }
  if (bits.Bit() != 0) {
    header.nalHrd = ReadHrd(bits);
  }
}

std::optional<AvcSequenceHeader> ReadSps(const uint8_t* nal, size_t size) {
  const std::vector<uint8_t> rbsp = Rbsp(nal, size);
  BitReader bits(rbsp);
  AvcSequenceHeader header;
  header.profileIdc = static_cast<int>(bits.Bits(8));
  const uint32_t constraints = bits.Bits(8);
  header.constraintSet3 = (constraints & 0x10U) != 0;
  header.levelIdc = static_cast<int>(bits.Bits(8));
  bits.Unsigned();  // seq_parameter_set_id
  constexpr int kHighProfiles[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
  bool high = false;
  for (const int profile : kHighProfiles) {
    high = high || profile == header.profileIdc;
  }
  // Only these profiles carry chroma format, bit depth and scaling lists; for the others the
  // struct's defaults, 4:2:0 and 8 bits, stand.
  if (high) {
    header.chromaFormatIdc = static_cast<int>(bits.Unsigned());
    if (header.chromaFormatIdc == 3) {
      bits.Bit();  // separate colour planes
    }
    header.bitDepthLuma = static_cast<int>(bits.Unsigned()) + 8;
    bits.Unsigned();  // chroma depth
    bits.Bit();       // transform bypass
    if (bits.Bit() != 0) {
      const int lists = header.chromaFormatIdc == 3 ? 12 : 8;
      for (int i = 0; i < lists; ++i) {
        if (bits.Bit() != 0) {
          SkipScalingList(bits, i < 6 ? 16 : 64);
        }
      }
    }
  }
  bits.Unsigned();  // log2_max_frame_num_minus4
  const uint32_t orderType = bits.Unsigned();
  if (orderType == 0) {
    bits.Unsigned();
  } else if (orderType == 1) {
    bits.Bit();
    bits.Signed();
    bits.Signed();
    const uint32_t cycle = bits.Unsigned();
    // A damaged count can be near 2^32, so the loop also ends at the first failed read.
    for (uint32_t i = 0; i < cycle && !bits.failed(); ++i) {
      bits.Signed();
    }
  }
  bits.Unsigned();  // max_num_ref_frames
  bits.Bit();       // gaps in frame_num
  const uint32_t widthMbs = bits.Unsigned() + 1;
  const uint32_t heightUnits = bits.Unsigned() + 1;
  const bool frameMbsOnly = bits.Bit() != 0;
  if (!frameMbsOnly) {
    bits.Bit();  // macroblock-adaptive frame/field
  }
  bits.Bit();  // direct 8x8 inference
  if (bits.Bit() != 0) {  // cropping
    for (int i = 0; i < 4; ++i) {
      bits.Unsigned();
    }
  }
  // The cropping just read is dropped, so 1080 lines coded as 68 rows of macroblocks give 1088.
  // With field coding allowed the unit is a pair of rows: 34 * 16 * 2 = 1088.
  header.width = static_cast<int>(widthMbs * 16);
  header.height = static_cast<int>(heightUnits * 16 * (frameMbsOnly ? 1 : 2));
  if (bits.Bit() != 0) {
    ReadVui(bits, header);
  }
  return bits.failed() ? std::nullopt : std::optional<AvcSequenceHeader>(header);
}

std::optional<AvcSequenceHeader> FromAvcC(const uint8_t* data, size_t size) {
  constexpr size_t kSpsCountAt = 5;
  // Byte 5 holds the SPS count in its low five bits, bytes 6 and 7 the first one's length, and the
  // set itself starts at byte 8.
  if (size < kSpsCountAt + 3 || (data[kSpsCountAt] & 0x1FU) == 0) {
    return std::nullopt;
  }
  const size_t length = (size_t{data[kSpsCountAt + 1]} << 8) | data[kSpsCountAt + 2];
  const size_t start = kSpsCountAt + 3;
  if (length == 0 || start + length > size || (data[start] & 0x1FU) != kSpsNalType) {
    return std::nullopt;
  }
  return ReadSps(data + start, length);
}

// Calls `each(nal, size)` for every NAL unit of an Annex B byte stream (each
// starts after 00 00 01 and ends at the next start code) until it returns
// true.
template <typename Each>
void ForEachAnnexBNal(const uint8_t* data, size_t size, Each each) {
  auto startAfter = [&](size_t from) {
    for (size_t i = from; i + 3 <= size; ++i) {
      if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
        return i + 3;
      }
    }
    return size;
  };
  for (size_t begin = startAfter(0); begin < size;) {
    const size_t next = startAfter(begin);
    // `next` lies just behind the three-byte start code, hence the 3; without another start code
    // the unit runs to the end of the data.
    size_t end = next == size ? size : next - 3;
    while (end > begin && data[end - 1] == 0) {
      --end;  // the leading zero of a four-byte start code, trailing zeros
    }
    if (end > begin && each(data + begin, end - begin)) {
      return;
    }
    begin = next;
  }
}

std::optional<AvcSequenceHeader> FromAnnexB(const uint8_t* data, size_t size) {
  std::optional<AvcSequenceHeader> header;
  ForEachAnnexBNal(data, size, [&](const uint8_t* nal, size_t nalSize) {
    if ((nal[0] & 0x1FU) != kSpsNalType) {
      return false;
    }
    header = ReadSps(nal, nalSize);
    // The search ends at the first parameter set even when ReadSps cannot read it, so a later one
    // is not tried.
    return true;
  });
  return header;
}

}  // namespace

std::optional<AvcSequenceHeader> ReadAvcSequenceHeader(const uint8_t* data, size_t size) {
  if (data == nullptr || size == 0) {
    return std::nullopt;
  }
  return data[0] == 1 ? FromAvcC(data, size) : FromAnnexB(data, size);
}

std::vector<int> AvcNalTypes(const uint8_t* data, size_t size, int lengthSize) {
  std::vector<int> types;
  if (data == nullptr) {
    return types;
  }
  if (lengthSize == 0) {
    ForEachAnnexBNal(data, size, [&](const uint8_t* nal, size_t) {
      types.push_back(nal[0] & 0x1F);
      return false;
    });
    return types;
  }
  for (size_t at = 0; at + static_cast<size_t>(lengthSize) < size;) {
    size_t length = 0;
    for (int i = 0; i < lengthSize; ++i) {
      length = (length << 8) | data[at + static_cast<size_t>(i)];
    }
    at += static_cast<size_t>(lengthSize);
    // A zero length or one beyond the data ends the walk, and the types found so far are returned.
    if (length == 0 || length > size - at) {
      break;
    }
    types.push_back(data[at] & 0x1F);
    at += length;
  }
  return types;
}

}  // namespace vltool
