/*
 * Reads and writes YUV4MPEG2 streams and turns the raw bytes of a frame into pictures and back.
 * Y4mReader takes the header line through ParseY4mHeader once, and the resulting Y4mStreamInfo
 * then fixes the byte count of each frame and the layout that the conversion functions work with.
 * Shape is the link between the two sides: it describes a frame as a PlanarPicture, whose plane
 * sizes are used throughout. Planes lie one after another in the order Y', Cb, Cr, A, with absent
 * ones taking no bytes. Y4mWriter repeats the header line as it was read.
 */
#include "tools/media/Y4mStream.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "tools/frame/Frame.h"
#include "tools/frame/ToolError.h"
#include "tools/media/InputBytes.h"

namespace vltool {

namespace {

constexpr char kMagic[] = "YUV4MPEG2";
// Without the terminating zero, so 9; ParseY4mHeader also uses it as the index of the byte after
// the signature.
constexpr size_t kMagicLength = sizeof(kMagic) - 1;
constexpr size_t kMaxHeaderBytes = 4096;

const char kConvertHint[] = "convert it with ffmpeg: -pix_fmt yuv444p (or yuv444p10le, -strict -1)";

// A token as a message shows it: in quotes, any byte that is not printable
// ASCII written as \xNN, so the message is whole and on one line.
std::string Quoted(const std::string& token) {
  static const char kHex[] = "0123456789abcdef";
  std::string text = "\"";
  for (const char c : token) {
    // The unsigned cast matters: a plain char may be negative from 0x80 on, which would index kHex
    // out of range. A tab becomes \x09.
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
  // from_chars would take a minus sign, hence the look at the first character; testing for an
  // empty range first keeps `begin` from being read when the token is just "W". The checks below
  // also refuse "W1920x" (`ptr` stops at the x) and a number too large for 32 bits (`ec` is set).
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
  // strchr also matches the terminating zero of its list, so a zero byte would pass here;
  // ParseY4mHeader has refused control bytes before it calls this.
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
      // A last line without a newline still returns true, with `complete` false. End of file and a
      // read error look the same here; ReadFrame tells them apart with ferror.
      return !line.empty();
    }
    if (c == '\n') {
      complete = true;
      return true;
    }
    line += static_cast<char>(c);
    // Tested after the byte is added, so an overlong line comes back with 4097 bytes. That size is
    // how the Y4mReader constructor tells it from a header that the end of the file cut short.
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
    // Several spaces in a row yield no empty tag, which is why ParseY4mHeader may look at token[0]
    // unchecked.
    if (end > at) {
      tags.push_back(text.substr(at, end - at));
    }
    at = end + 1;
  }
  return tags;
}

// The chroma formats a C tag names. Those marked `deep` also come at 9 to 16
// bits: "420p10", and for mono "mono10".
struct ChromaFormat {
  const char* name;
  int shiftX;
  int shiftY;
  bool chroma;
  bool alpha;
  bool deep;
};

constexpr ChromaFormat kChromaFormats[] = {
    {"420jpeg", 1, 1, true, false, false},  {"420mpeg2", 1, 1, true, false, false},
    {"420paldv", 1, 1, true, false, false}, {"420", 1, 1, true, false, true},
    {"422", 1, 0, true, false, true},       {"444", 0, 0, true, false, true},
    {"411", 2, 0, true, false, false},      {"444alpha", 0, 0, true, true, false},
    {"mono", 0, 0, false, false, true},
};

const char kChromaFormatList[] =
    "C420jpeg, C420mpeg2, C420paldv, C420, C422, C444, C411, C444alpha or Cmono; C420, C422 and "
    "C444 also at 9 to 16 bits (C420p10), Cmono too (Cmono10)";

// 9..16 from "p10" (or "10" for mono); 0 for anything else.
int DepthSuffix(const std::string& text, bool mono) {
  // Mono has no "p" before its number, so nothing is skipped there. The size test also guarantees
  // that `begin` points at a character when it is read below.
  const size_t skip = mono ? 0 : 1;
  if (text.size() <= skip || (!mono && text[0] != 'p')) {
    return 0;
  }
  int depth = 0;
  const char* begin = text.data() + skip;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(begin, end, depth);
  const bool digits = *begin >= '0' && *begin <= '9';
  return digits && ec == std::errc() && ptr == end && depth >= 9 && depth <= 16 ? depth : 0;
}

void ReadChromaFormat(const std::string& colourSpace, Y4mStreamInfo& info) {
  for (const ChromaFormat& f : kChromaFormats) {
    const std::string name = f.name;
    int depth = 0;
    // An exact name means 8 bits. Otherwise a deep format may match as a prefix: "420p10" leaves
    // "p10", which gives 10. A prefix alone settles nothing: "444alpha" first meets "444", but
    // "alpha" is no depth, so the result is 0 and the loop goes on to the entry of its own.
    if (colourSpace == name) {
      depth = 8;
    } else if (f.deep && colourSpace.compare(0, name.size(), name) == 0) {
      depth = DepthSuffix(colourSpace.substr(name.size()), !f.chroma);
    }
    if (depth != 0) {
      info.bitDepth = depth;
      info.chromaShiftX = f.shiftX;
      info.chromaShiftY = f.shiftY;
      info.hasChroma = f.chroma;
      info.hasAlpha = f.alpha;
      return;
    }
  }
  throw ToolError("the YUV4MPEG2 stream is C" + colourSpace +
                  ", which the program does not read (" + kChromaFormatList + "); " + kConvertHint);
}

// Fills in the format and size but allocates no planes, so it is cheap enough to call just to ask
// for plane sizes.
PlanarPicture Shape(const Y4mStreamInfo& info) {
  PlanarPicture picture;
  picture.family = SampleFamily::kYCbCr;
  picture.width = info.width;
  picture.height = info.height;
  picture.bitDepth = info.bitDepth;
  picture.chromaShiftX = info.chromaShiftX;
  picture.chromaShiftY = info.chromaShiftY;
  picture.hasChroma = info.hasChroma;
  picture.hasAlpha = info.hasAlpha;
  return picture;
}

}  // namespace

// For 1920x1080 in 4:2:0 at 10 bits: 2,073,600 luma samples and twice 518,400 for chroma make
// 3,110,400 samples, at two bytes each 6,220,800 bytes.
size_t Y4mStreamInfo::frameBytes() const {
  const PlanarPicture shape = Shape(*this);
  size_t samples = 0;
  for (int p = 0; p < 4; ++p) {
    const bool present = p == 0 || (p < 3 && hasChroma) || (p == 3 && hasAlpha);
    samples += present ? shape.planeSamples(p) : 0;
  }
  return samples * sampleBytes();
}

PlanarPicture Y4mStreamInfo::Picture() const {
  PlanarPicture picture = Shape(*this);
  picture.Allocate();
  return picture;
}

Y4mStreamInfo ParseY4mHeader(const std::string& text) {
  if (text.compare(0, kMagicLength, kMagic) != 0) {
    throw ToolError("not a YUV4MPEG2 stream (it must start with \"YUV4MPEG2\")");
  }
  // ReadLine strips only the newline, so a header line ending in CR LF keeps its CR and is refused
  // here. Bytes from 0x80 on pass. The position in the message counts from 1.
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
  // Tags may come in any order, and a repeated one overrides the earlier. Letters without a case,
  // such as F or A, are ignored here but survive in headerLine, so they still reach the output.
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
        // Checked but not stored in `info`: frames are handled alike whatever the interlacing, and
        // the tag itself travels on in headerLine.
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
  // ParseDimension refuses zero, so a zero here can only mean that the tag was missing.
  if (info.width == 0 || info.height == 0) {
    throw ToolError("YUV4MPEG2 header names no width or height");
  }
  // Multiplied in 64 bits: 65536 x 65536 is 2^32, which would wrap to 0 in 32 bits and slip under
  // the limit.
  if (static_cast<uint64_t>(info.width) * static_cast<uint64_t>(info.height) > kMaxFramePixels) {
    throw ToolError("YUV4MPEG2 frame size " + std::to_string(info.width) + "x" +
                    std::to_string(info.height) + " is too large (at most " +
                    std::to_string(kMaxFramePixels) + " pixels)");
  }
  ReadChromaFormat(colourSpace, info);
  return info;
}

// The reader keeps the FILE pointer but does not close it; it must stay open for as long as
// ReadFrame is called.
Y4mReader::Y4mReader(std::FILE* file, std::string name) : file_(file), name_(std::move(name)) {
  std::string line;
  bool complete = false;
  if (!ReadLine(file_, line, complete)) {
    throw ToolError(name_ + " is empty");
  }
  if (!complete) {
    // The signature is looked at first, so that a file of another kind, which may have no newline
    // for thousands of bytes, is not reported as having an overlong header.
    if (line.compare(0, kMagicLength, kMagic) != 0) {
      throw ToolError(name_ + ": not a YUV4MPEG2 stream");
    }
    if (line.size() > kMaxHeaderBytes) {
      throw ToolError(name_ + ": the YUV4MPEG2 header is longer than " +
                      std::to_string(kMaxHeaderBytes) + " bytes");
    }
    throw ToolError(name_ + ": the YUV4MPEG2 header is cut short");
  }
  // ParseY4mHeader sees only the text, so the stream's name is put in front of its message here.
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
  // The comparison above looks at five characters only and lets "FRAMES" through; this refuses it.
  if (line.size() > 5 && line[5] != ' ') {
    throw ToolError(name_ + ": frame " + frameNumber + " starts with " +
                    Quoted(line.substr(0, line.find(' '))) + ", not \"FRAME\"");
  }
  // The leading space stays in: "FRAME Ip" gives " Ip", which WriteFrame can append straight to
  // "FRAME".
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
  // Counted only once the frame is whole; messages use this count plus one, so frames are numbered
  // from 1.
  ++framesRead_;
  return true;
}

Y4mWriter::Y4mWriter(std::FILE* file, std::string name, const Y4mStreamInfo& info)
    : file_(file), name_(std::move(name)), headerLine_(info.headerLine) {
  // If fstat fails the output is treated like a pipe: regularFile_ stays false and StartWriteback
  // is not called.
  struct stat status {};
  regularFile_ = ::fstat(::fileno(file_), &status) == 0 && S_ISREG(status.st_mode);
}

void Y4mWriter::StartWriteback() {
#if defined(__linux__)
  // Advice only: the bytes are in the file either way, so a failure changes nothing.
  if (std::fflush(file_) == 0) {
    // The offsets are the stream's own byte counts, so they match the file's only when writing
    // began at its start. The flag starts the writing of the range without waiting for it to
    // finish.
    static_cast<void>(::sync_file_range(::fileno(file_), static_cast<off_t>(handedToDisk_),
                                        static_cast<off_t>(written_ - handedToDisk_),
                                        SYNC_FILE_RANGE_WRITE));
  }
#endif
  // Moved on even after a failure, so the same range is not tried again and the next call waits
  // for another kWritebackBytes.
  handedToDisk_ = written_;
}

void Y4mWriter::WriteFrame(const std::string& parameters,
                           const std::vector<unsigned char>& planes) {
  std::string head;
  // The stream header goes out with the first frame, so nothing is written before then.
  if (!headerWritten_) {
    head = headerLine_ + "\n";
  }
  head += "FRAME" + parameters + "\n";
  // Cleared so that an old error is not reported as the reason; if fwrite fails without setting
  // errno, the message falls back to EIO.
  errno = 0;
  if (std::fwrite(head.data(), 1, head.size(), file_) != head.size() ||
      std::fwrite(planes.data(), 1, planes.size(), file_) != planes.size()) {
    throw ToolError("cannot write " + name_ + ": " + std::strerror(errno != 0 ? errno : EIO));
  }
  headerWritten_ = true;
  written_ += head.size() + planes.size();
  // With frames of 6,220,800 bytes, five make 31,104,000 and stay below the 33,554,432 of
  // kWritebackBytes; the sixth sets it off.
  if (regularFile_ && written_ - handedToDisk_ >= kWritebackBytes) {
    StartWriteback();
  }
}

void Y4mPlanesToPicture(const Y4mStreamInfo& info, const std::vector<unsigned char>& planes,
                        PlanarPicture& picture) {
  if (planes.size() != info.frameBytes()) {
    throw ToolError("a YUV4MPEG2 frame of " + std::to_string(planes.size()) + " bytes, not " +
                    std::to_string(info.frameBytes()));
  }
  // The planes are moved out before `picture` is overwritten and put back after, so their capacity
  // survives and a run of equal frames needs no new allocation.
  std::array<std::vector<uint16_t>, 4> storage = std::move(picture.planes);
  picture = Shape(info);
  picture.planes = std::move(storage);
  const unsigned char* in = planes.data();
  for (int p = 0; p < 4; ++p) {
    const bool present = p == 0 || (p < 3 && info.hasChroma) || (p == 3 && info.hasAlpha);
    std::vector<uint16_t>& plane = picture.planes[p];
    // An absent plane is emptied, so no samples of an earlier picture stay in it.
    plane.resize(present ? picture.planeSamples(p) : 0);
    if (info.bitDepth == 8) {
      std::copy(in, in + plane.size(), plane.begin());
      in += plane.size();
    } else {
      for (uint16_t& sample : plane) {
        // Low byte first: 0xAC, 0x03 gives 0x03AC, which is 940.
        sample = static_cast<uint16_t>(in[0] | (in[1] << 8));
        in += 2;
      }
    }
  }
}

PictureBytes Y4mFramePlanes(const Y4mStreamInfo& info, std::vector<unsigned char>& planes) {
  static_assert(std::endian::native == std::endian::little,
                "two-byte samples are read where they lie, in the stream's little-endian order");
  if (planes.size() != info.frameBytes()) {
    throw ToolError("a YUV4MPEG2 frame of " + std::to_string(planes.size()) + " bytes, not " +
                    std::to_string(info.frameBytes()));
  }
  PictureBytes view;
  view.shape = Shape(info);
  view.sampleBytes = static_cast<int>(info.sampleBytes());
  // The view points into `planes` and copies nothing. Rows follow each other without padding, so a
  // 1920 wide plane of two-byte samples has rows of 3840 bytes.
  unsigned char* at = planes.data();
  for (int p = 0; p < 4; ++p) {
    if (view.shape.hasPlane(p)) {
      view.planes[p] = at;
      view.rowBytes[p] = static_cast<size_t>(view.shape.planeWidth(p)) * info.sampleBytes();
      at += view.shape.planeSamples(p) * info.sampleBytes();
    }
  }
  return view;
}

void PictureToY4mPlanes(const Y4mStreamInfo& info, const PlanarPicture& picture,
                        std::vector<unsigned char>& planes) {
  planes.resize(info.frameBytes());
  unsigned char* out = planes.data();
  for (int p = 0; p < 4; ++p) {
    const bool present = p == 0 || (p < 3 && info.hasChroma) || (p == 3 && info.hasAlpha);
    if (!present) {
      continue;
    }
    const std::vector<uint16_t>& plane = picture.planes[p];
    // Checked before the plane is copied: `out` moves by the size of each plane, and only matching
    // sizes keep it within the frameBytes() reserved above.
    if (plane.size() != Shape(info).planeSamples(p)) {
      throw ToolError("the picture does not fit the YUV4MPEG2 stream");
    }
    // At 8 bits only the low byte is kept, so samples must already be at most 255; 256 would be
    // written as 0.
    for (const uint16_t sample : plane) {
      if (info.bitDepth == 8) {
        *out++ = static_cast<unsigned char>(sample);
      } else {
        *out++ = static_cast<unsigned char>(sample & 0xFF);
        *out++ = static_cast<unsigned char>(sample >> 8);
      }
    }
  }
}

}  // namespace vltool
