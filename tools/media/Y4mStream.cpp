#include "tools/media/Y4mStream.h"

#include <charconv>
#include <cstring>

#include "convert/PixelCodec.h"
#include "tools/effect/ToolError.h"
#include "tools/media/InputBytes.h"

namespace vltool {

using vl::converter::ChromaCodeToUnit;
using vl::converter::CodeScale;
using vl::converter::IntegerCodeScale;
using vl::converter::LumaCodeToUnit;
using vl::converter::QuantizeSample;
using vl::converter::UnitToChromaCode;
using vl::converter::UnitToLumaCode;

namespace {

constexpr char kMagic[] = "YUV4MPEG2";
constexpr size_t kMagicLength = sizeof(kMagic) - 1;
constexpr size_t kMaxHeaderBytes = 4096;

const char kConvertHint[] = "convert it with ffmpeg: -pix_fmt yuv444p (or yuv444p10le, -strict -1)";

// A token as a message shows it: in quotes, any byte that is not printable
// ASCII written as \xNN, so the message is whole and on one line.
std::string Quoted(const std::string& token) {
  static const char kHex[] = "0123456789abcdef";
  std::string text = "\"";
  for (const char c : token) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) {
      text += "\\x";
      text += kHex[byte >> 4];
      text += kHex[byte & 0xF];
    } else {
      text += c;
    }
  }
  return text + "\"";
}

// Decimal digits only (no sign, no spaces, no hexadecimal), above zero.
int32_t ParseDimension(const std::string& token, const char* what) {
  int32_t value = 0;
  const char* begin = token.data() + 1;
  const char* end = token.data() + token.size();
  const bool digits = begin != end && *begin >= '0' && *begin <= '9';
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  if (!digits || ec != std::errc() || ptr != end || value <= 0) {
    throw ToolError(std::string("YUV4MPEG2 header has a bad ") + what + " " + Quoted(token));
  }
  return value;
}

// The interlacing a stream declares: progressive, top or bottom field first,
// mixed, or unknown.
bool IsInterlacingTag(const std::string& token) {
  return token.size() == 2 && std::strchr("ptbm?", token[1]) != nullptr;
}

// Reads up to a newline; false when the file ends before any byte.
// `complete` tells whether the newline was reached within kMaxHeaderBytes.
bool ReadLine(std::FILE* file, std::string& line, bool& complete) {
  line.clear();
  complete = false;
  for (;;) {
    const int c = std::fgetc(file);
    if (c == EOF) {
      return !line.empty();
    }
    if (c == '\n') {
      complete = true;
      return true;
    }
    line += static_cast<char>(c);
    if (line.size() > kMaxHeaderBytes) {
      return true;
    }
  }
}

// The tags of a header line (after the signature), separated by spaces.
std::vector<std::string> SplitTags(const std::string& text) {
  std::vector<std::string> tags;
  size_t at = 0;
  while (at < text.size()) {
    const size_t space = text.find(' ', at);
    const size_t end = space == std::string::npos ? text.size() : space;
    if (end > at) {
      tags.push_back(text.substr(at, end - at));
    }
    at = end + 1;
  }
  return tags;
}

}  // namespace

size_t Y4mStreamInfo::frameBytes() const {
  return static_cast<size_t>(width) * static_cast<size_t>(height) * 3 * sampleBytes();
}

Y4mStreamInfo ParseY4mHeader(const std::string& text) {
  if (text.compare(0, kMagicLength, kMagic) != 0) {
    throw ToolError("not a YUV4MPEG2 stream (it must start with \"YUV4MPEG2\")");
  }
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) {
      throw ToolError("the YUV4MPEG2 header holds a control byte at position " +
                      std::to_string(i + 1) + ": " + Quoted(text));
    }
  }
  if (text.size() > kMagicLength && text[kMagicLength] != ' ') {
    throw ToolError("the YUV4MPEG2 header starts with " + Quoted(text.substr(0, text.find(' '))) +
                    "; its tags follow \"YUV4MPEG2\" after a space");
  }
  Y4mStreamInfo info;
  info.headerLine = text;
  std::string colourSpace = "420jpeg";  // what a header without a C tag means
  for (const std::string& token : SplitTags(text.substr(kMagicLength))) {
    switch (token[0]) {
      case 'W':
        info.width = ParseDimension(token, "width");
        break;
      case 'H':
        info.height = ParseDimension(token, "height");
        break;
      case 'C':
        colourSpace = token.substr(1);
        break;
      case 'I':
        if (!IsInterlacingTag(token)) {
          throw ToolError("YUV4MPEG2 header has an unknown interlacing " + Quoted(token) +
                          " (Ip, It, Ib, Im or I?)");
        }
        break;
      case 'X':
        if (token == "XCOLORRANGE=FULL") {
          throw ToolError(
              "the YUV4MPEG2 stream is full range; the effect needs limited range: convert it "
              "with ffmpeg: -vf scale=out_range=limited -pix_fmt yuv444p");
        }
        break;
      default:
        break;
    }
  }
  if (info.width == 0 || info.height == 0) {
    throw ToolError("YUV4MPEG2 header names no width or height");
  }
  if (static_cast<uint64_t>(info.width) * static_cast<uint64_t>(info.height) > kMaxFramePixels) {
    throw ToolError("YUV4MPEG2 frame size " + std::to_string(info.width) + "x" +
                    std::to_string(info.height) + " is too large (at most " +
                    std::to_string(kMaxFramePixels) + " pixels)");
  }
  if (colourSpace == "444") {
    info.bitDepth = 8;
  } else if (colourSpace.rfind("444p", 0) == 0) {
    int depth = 0;
    const char* begin = colourSpace.data() + 4;
    const char* end = colourSpace.data() + colourSpace.size();
    const auto [ptr, ec] = std::from_chars(begin, end, depth);
    if (ec != std::errc() || ptr != end || depth < 9 || depth > 16) {
      throw ToolError("the YUV4MPEG2 stream is C" + colourSpace + ", not 4:4:4 at 8 to 16 bits; " +
                      kConvertHint);
    }
    info.bitDepth = depth;
  } else {
    throw ToolError("the YUV4MPEG2 stream is C" + colourSpace + ", not 4:4:4 without alpha; " +
                    kConvertHint);
  }
  return info;
}

Y4mReader::Y4mReader(std::FILE* file, std::string name) : file_(file), name_(std::move(name)) {
  std::string line;
  bool complete = false;
  if (!ReadLine(file_, line, complete)) {
    throw ToolError(name_ + " is empty");
  }
  if (!complete) {
    if (line.compare(0, kMagicLength, kMagic) != 0) {
      throw ToolError(name_ + ": not a YUV4MPEG2 stream");
    }
    if (line.size() > kMaxHeaderBytes) {
      throw ToolError(name_ + ": the YUV4MPEG2 header is longer than " +
                      std::to_string(kMaxHeaderBytes) + " bytes");
    }
    throw ToolError(name_ + ": the YUV4MPEG2 header is cut short");
  }
  try {
    info_ = ParseY4mHeader(line);
  } catch (const ToolError& e) {
    throw ToolError(name_ + ": " + e.what());
  }
}

bool Y4mReader::ReadFrame(std::string& parameters, std::vector<unsigned char>& planes) {
  std::string line;
  bool complete = false;
  if (!ReadLine(file_, line, complete)) {
    if (std::ferror(file_) != 0) {
      throw ToolError(name_ + ": read error");
    }
    return false;  // the stream ends between frames
  }
  const std::string frameNumber = std::to_string(framesRead_ + 1);
  if (line.compare(0, 5, "FRAME") != 0) {
    throw ToolError(name_ + ": frame " + frameNumber + " does not start with \"FRAME\"");
  }
  if (!complete) {
    throw ToolError(name_ + ": the stream is truncated in frame " + frameNumber);
  }
  if (line.size() > 5 && line[5] != ' ') {
    throw ToolError(name_ + ": frame " + frameNumber + " starts with " +
                    Quoted(line.substr(0, line.find(' '))) + ", not \"FRAME\"");
  }
  parameters = line.substr(5);
  const size_t frameBytes = info_.frameBytes();
  auto truncated = [&](uint64_t got) {
    return ToolError(name_ + ": the stream is truncated in frame " + frameNumber + " (" +
                     std::to_string(got) + " of " + std::to_string(frameBytes) + " bytes)");
  };
  // A file too short for the frame is refused before the frame is allocated.
  if (const auto left = BytesLeftIn(file_); left && *left < frameBytes) {
    throw truncated(*left);
  }
  if (ReadInPieces(file_, frameBytes, planes) != frameBytes) {
    if (std::ferror(file_) != 0) {
      throw ToolError(name_ + ": read error");
    }
    throw truncated(planes.size());
  }
  ++framesRead_;
  return true;
}

Y4mWriter::Y4mWriter(std::FILE* file, std::string name, const Y4mStreamInfo& info)
    : file_(file), name_(std::move(name)), headerLine_(info.headerLine) {}

void Y4mWriter::WriteFrame(const std::string& parameters,
                           const std::vector<unsigned char>& planes) {
  std::string head;
  if (!headerWritten_) {
    head = headerLine_ + "\n";
  }
  head += "FRAME" + parameters + "\n";
  if (std::fwrite(head.data(), 1, head.size(), file_) != head.size() ||
      std::fwrite(planes.data(), 1, planes.size(), file_) != planes.size()) {
    throw ToolError("cannot write " + name_);
  }
  headerWritten_ = true;
}

uint32_t HostFormatForY4m(const Y4mStreamInfo& info, YCbCrMatrix matrix) {
  const bool rec709 = matrix == YCbCrMatrix::kRec709;
  if (info.bitDepth == 8) {
    return rec709 ? kPixelFormatVuya709u8 : kPixelFormatVuya8;
  }
  return rec709 ? kPixelFormatVuya709f32 : kPixelFormatVuya32f;
}

namespace {

uint16_t Sample16(const unsigned char* plane, size_t i) {
  return static_cast<uint16_t>(plane[2 * i] | (plane[2 * i + 1] << 8));
}

}  // namespace

Frame Y4mPlanesToFrame(const Y4mStreamInfo& info, YCbCrMatrix matrix,
                       const std::vector<unsigned char>& planes) {
  Frame frame = MakeFrame(HostFormatForY4m(info, matrix), info.width, info.height);
  const size_t count = static_cast<size_t>(info.width) * static_cast<size_t>(info.height);
  const size_t planeBytes = count * info.sampleBytes();
  const unsigned char* y = planes.data();
  const unsigned char* cb = y + planeBytes;
  const unsigned char* cr = cb + planeBytes;
  if (info.bitDepth == 8) {
    unsigned char* out = frame.pixels.data();
    for (size_t i = 0; i < count; ++i) {
      out[4 * i + 0] = cr[i];
      out[4 * i + 1] = cb[i];
      out[4 * i + 2] = y[i];
      out[4 * i + 3] = 255;
    }
    return frame;
  }
  const CodeScale scale = IntegerCodeScale(info.bitDepth);
  auto* out = reinterpret_cast<WorkingPixel*>(frame.pixels.data());
  for (size_t i = 0; i < count; ++i) {
    out[i].v = ChromaCodeToUnit(static_cast<float>(Sample16(cr, i)), scale);
    out[i].u = ChromaCodeToUnit(static_cast<float>(Sample16(cb, i)), scale);
    out[i].y = LumaCodeToUnit(static_cast<float>(Sample16(y, i)), scale);
    out[i].a = 1.0f;
  }
  return frame;
}

std::vector<unsigned char> FrameToY4mPlanes(const Y4mStreamInfo& info, const Frame& frame) {
  std::vector<unsigned char> planes(info.frameBytes());
  const size_t count = static_cast<size_t>(info.width) * static_cast<size_t>(info.height);
  const size_t planeBytes = count * info.sampleBytes();
  unsigned char* y = planes.data();
  unsigned char* cb = y + planeBytes;
  unsigned char* cr = cb + planeBytes;
  if (info.bitDepth == 8) {
    const unsigned char* in = frame.pixels.data();
    for (size_t i = 0; i < count; ++i) {
      cr[i] = in[4 * i + 0];
      cb[i] = in[4 * i + 1];
      y[i] = in[4 * i + 2];
    }
    return planes;
  }
  const CodeScale scale = IntegerCodeScale(info.bitDepth);
  const auto* in = reinterpret_cast<const WorkingPixel*>(frame.pixels.data());
  auto put = [&scale](unsigned char* plane, size_t i, float code) {
    const uint16_t value = QuantizeSample<uint16_t>(code, scale.fullRange);
    plane[2 * i] = static_cast<unsigned char>(value & 0xFF);
    plane[2 * i + 1] = static_cast<unsigned char>(value >> 8);
  };
  for (size_t i = 0; i < count; ++i) {
    put(cr, i, UnitToChromaCode(in[i].v, scale));
    put(cb, i, UnitToChromaCode(in[i].u, scale));
    put(y, i, UnitToLumaCode(in[i].y, scale));
  }
  return planes;
}

}  // namespace vltool
