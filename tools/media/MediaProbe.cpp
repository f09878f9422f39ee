#include "tools/media/MediaProbe.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "tools/frame/ToolError.h"
#include "tools/media/ImageFiles.h"
#include "tools/media/LibavHandles.h"

extern "C" {
#include <libavutil/log.h>
}

namespace vltool {

namespace {

std::string LowerExtension(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  const size_t slash = name.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return "";
  }
  std::string extension = name.substr(dot + 1);
  for (char& c : extension) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return extension;
}

bool StartsWithY4mSignature(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return false;
  }
  char magic[9] = {};
  const size_t got = std::fread(magic, 1, sizeof magic, file);
  std::fclose(file);
  return got == sizeof magic && std::memcmp(magic, "YUV4MPEG2", sizeof magic) == 0;
}

// FFmpeg's readers of one picture: "image2" and the "..._pipe" ones.
bool IsSinglePictureReader(std::string_view name) {
  constexpr std::string_view kPipe = "_pipe";
  return name == "image2" ||
         (name.size() > kPipe.size() && name.substr(name.size() - kPipe.size()) == kPipe);
}

}  // namespace

bool IsNumberedSequence(const std::string& name) {
  return av_filename_number_test(name.c_str()) != 0;
}

MediaKind ProbeInputKind(const std::string& path) {
  if (IsNumberedSequence(path)) {
    return MediaKind::kImageSequence;
  }
  if (StartsWithY4mSignature(path)) {
    return MediaKind::kY4m;
  }
  av_log_set_level(AV_LOG_QUIET);  // failures are reported by the program, in one line
  AVFormatContext* container = nullptr;
  const int opened = avformat_open_input(&container, path.c_str(), nullptr, nullptr);
  if (opened < 0) {
    // Not for FFmpeg: an image OpenImageIO reads, or a file that is neither
    // (random bytes, a movie whose header is cut off), which is no single picture.
    try {
      ReadImageFile(path);
    } catch (const ToolError& e) {
      if (OutputKindOf(path) == MediaKind::kImage) {
        throw;  // named as an image: the image reader's reason is the one
      }
      std::string reason = e.what();
      const std::string prefix = "cannot read " + path + ": ";
      if (reason.rfind(prefix, 0) == 0) {
        reason.erase(0, prefix.size());
      }
      throw ToolError("cannot read " + path + " as video or as an image: FFmpeg: " +
                      AvErrorText(opened) + "; OpenImageIO: " + reason);
    }
    return MediaKind::kImage;
  }
  const bool picture = IsSinglePictureReader(container->iformat->name);
  avformat_close_input(&container);
  return picture ? MediaKind::kImage : MediaKind::kVideo;
}

MediaKind OutputKindOf(const std::string& name) {
  if (IsNumberedSequence(name)) {
    return MediaKind::kImageSequence;
  }
  if (LowerExtension(name) == "y4m") {
    return MediaKind::kY4m;
  }
  const AVOutputFormat* format = av_guess_format(nullptr, name.c_str(), nullptr);
  if (format == nullptr || std::string_view(format->name) == "image2") {
    return MediaKind::kImage;
  }
  return MediaKind::kVideo;
}

}  // namespace vltool
