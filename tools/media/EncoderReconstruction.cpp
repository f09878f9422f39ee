#include "tools/media/EncoderReconstruction.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <new>
#include <string_view>

#include "tools/frame/ToolError.h"

namespace vltool {

namespace {

// Room past the last sample for readers that load a whole vector there.
constexpr size_t kPadding = 256;

// The formats whose reconstruction the encoder writes as the planes of the
// decoder's own frames: Y', then Cb, then Cr, each row after row.
bool Planar(AVPixelFormat format) {
  constexpr AVPixelFormat kPlanar[] = {
      AV_PIX_FMT_YUV420P,     AV_PIX_FMT_YUVJ420P,    AV_PIX_FMT_YUV422P,
      AV_PIX_FMT_YUVJ422P,    AV_PIX_FMT_YUV444P,     AV_PIX_FMT_YUVJ444P,
      AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUV444P10LE};
  return std::find(std::begin(kPlanar), std::end(kPlanar), format) != std::end(kPlanar);
}

// Whether the encoder's settings in `options` name a file of their own already.
bool NamesAFile(const AVDictionary* options) {
  for (const char* key : {"x264-params", "x264opts"}) {
    const AVDictionaryEntry* entry = av_dict_get(options, key, nullptr, 0);
    if (entry == nullptr) {
      continue;
    }
    const std::string_view value = entry->value;
    if (value.find("dump-yuv") != std::string_view::npos ||
        value.find("dump_yuv") != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::unique_ptr<EncoderReconstruction> EncoderReconstruction::Offer(const AVCodec& encoder,
                                                                    AVPixelFormat format, int width,
                                                                    int height,
                                                                    AVDictionary** options) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  if (std::string_view(encoder.name) != "libx264" || !Planar(format) || desc == nullptr ||
      width <= 0 || height <= 0 || NamesAFile(*options)) {
    return nullptr;
  }
  const int file = ::memfd_create("videolimiter-reconstruction", MFD_CLOEXEC);
  if (file < 0) {
    return nullptr;
  }
  // The encoder opens the file by a name; it must be one that opens here.
  const std::string name = "/proc/self/fd/" + std::to_string(file);
  std::FILE* probe = std::fopen(name.c_str(), "r+b");
  if (probe == nullptr) {
    ::close(file);
    return nullptr;
  }
  std::fclose(probe);
  const int sampleBytes = desc->comp[0].depth > 8 ? 2 : 1;
  const int chromaWidth = -(-width >> desc->log2_chroma_w);
  const int chromaHeight = -(-height >> desc->log2_chroma_h);
  const std::array<int, 3> rowBytes{width * sampleBytes, chromaWidth * sampleBytes,
                                    chromaWidth * sampleBytes};
  const std::array<size_t, 3> planeBytes{
      static_cast<size_t>(rowBytes[0]) * static_cast<size_t>(height),
      static_cast<size_t>(rowBytes[1]) * static_cast<size_t>(chromaHeight),
      static_cast<size_t>(rowBytes[2]) * static_cast<size_t>(chromaHeight)};
  std::unique_ptr<EncoderReconstruction> made(
      new EncoderReconstruction(file, format, width, height, planeBytes, rowBytes));
  const AVDictionaryEntry* given = av_dict_get(*options, "x264-params", nullptr, 0);
  const std::string params =
      (given != nullptr && given->value[0] != '\0' ? std::string(given->value) + ":" : "") +
      "dump-yuv=" + name;
  if (av_dict_set(options, "x264-params", params.c_str(), 0) < 0) {
    throw std::bad_alloc();
  }
  return made;
}

EncoderReconstruction::EncoderReconstruction(int file, AVPixelFormat format, int width, int height,
                                             std::array<size_t, 3> planeBytes,
                                             std::array<int, 3> rowBytes)
    : file_(file),
      format_(format),
      width_(width),
      height_(height),
      planeBytes_(planeBytes),
      rowBytes_(rowBytes),
      pictureBytes_(planeBytes[0] + planeBytes[1] + planeBytes[2]),
      pageBytes_(::sysconf(_SC_PAGESIZE) > 0 ? ::sysconf(_SC_PAGESIZE) : 4096) {
  buffers_ = av_buffer_pool_init(pictureBytes_ + kPadding, av_buffer_allocz);
  if (buffers_ == nullptr) {
    ::close(file_);
    throw std::bad_alloc();
  }
}

EncoderReconstruction::~EncoderReconstruction() {
  av_buffer_pool_uninit(&buffers_);  // the frames still out keep theirs
  ::close(file_);
}

int64_t EncoderReconstruction::OffsetOf(int64_t index) const {
  return index * static_cast<int64_t>(pictureBytes_);
}

FramePtr EncoderReconstruction::Take(int64_t index) {
  const auto at = static_cast<off_t>(OffsetOf(index));
  const auto end = static_cast<off_t>(OffsetOf(index + 1));
  // Every page of the picture written: the encoder leaves nothing out but for
  // a failure it does not report (it could not open the file).
  const off_t hole = ::lseek(file_, at, SEEK_HOLE);
  if (hole < end) {
    throw ToolError("the encoder gave back no reconstruction of picture " + std::to_string(index));
  }
  FramePtr frame = NewFrame();
  frame->buf[0] = av_buffer_pool_get(buffers_);
  if (frame->buf[0] == nullptr) {
    throw std::bad_alloc();
  }
  uint8_t* bytes = frame->buf[0]->data;
  size_t done = 0;
  while (done < pictureBytes_) {
    const ssize_t got =
        ::pread(file_, bytes + done, pictureBytes_ - done, at + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      throw ToolError("cannot read the encoder's reconstruction of picture " +
                      std::to_string(index));
    }
    done += static_cast<size_t>(got);
  }
  Drop(index);
  frame->format = format_;
  frame->width = width_;
  frame->height = height_;
  size_t plane = 0;
  for (int p = 0; p < 3; ++p) {
    frame->data[p] = bytes + plane;
    frame->linesize[p] = rowBytes_[static_cast<size_t>(p)];
    plane += planeBytes_[static_cast<size_t>(p)];
  }
  return frame;
}

void EncoderReconstruction::Drop(int64_t index) {
  // Given back in display order when read, in coding order when dropped.
  releasedAbove_.insert(index);
  while (!releasedAbove_.empty() && *releasedAbove_.begin() == released_) {
    releasedAbove_.erase(releasedAbove_.begin());
    ++released_;
  }
  const int64_t upTo = OffsetOf(released_) / pageBytes_ * pageBytes_;
  if (upTo > punched_) {
    // Best effort: a file that keeps the room only holds more memory.
    (void)::fallocate(file_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                      static_cast<off_t>(punched_), static_cast<off_t>(upTo - punched_));
    punched_ = upTo;
  }
}

size_t EncoderReconstruction::HeldBytes() const {
  struct stat status {};
  return ::fstat(file_, &status) == 0 ? static_cast<size_t>(status.st_blocks) * 512 : 0;
}

}  // namespace vltool
