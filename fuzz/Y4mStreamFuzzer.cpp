// The YUV4MPEG2 reader and writer on arbitrary bytes: headers, frame lines and
// frames of any size a header may declare (up to the program's pixel cap),
// read from a regular file (whose size is looked at first) or from a stream
// of unknown length (read in bounded pieces). Whatever the reader refuses it
// refuses with a ToolError of one line; whatever it takes comes back
// unchanged through planes -> picture -> planes, and through the writer and
// the reader again.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/frame/ToolError.h"
#include "tools/media/Y4mStream.h"

namespace {

constexpr int kMaxFrames = 8;

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "y4m_stream_fuzzer: %s\n", what);
    std::abort();
  }
}

// The bytes as an open file: a memory file (regular, with a size) or a
// memory stream (no descriptor, so no size to look at).
std::FILE* OpenBytes(const uint8_t* data, size_t size, bool regular) {
  if (!regular) {
    static const char kNothing = 0;
    return fmemopen(
        const_cast<uint8_t*>(size > 0 ? data : reinterpret_cast<const uint8_t*>(&kNothing)),
        size > 0 ? size : 1, "rb");
  }
  const int fd = memfd_create("y4m", MFD_CLOEXEC);
  if (fd < 0) {
    return nullptr;
  }
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return nullptr;
  }
  lseek(fd, 0, SEEK_SET);
  std::FILE* file = fdopen(fd, "rb");
  if (file == nullptr) {
    close(fd);
  }
  return file;
}

void CheckMessage(const vltool::ToolError& error) {
  const std::string message = error.what();
  Check(!message.empty(), "an empty message");
  Check(message.find('\n') == std::string::npos && message.find('\r') == std::string::npos,
        "a message of more than one line");
}

struct Frame {
  std::string parameters;
  std::vector<unsigned char> planes;
};

// Reads every frame it can; false when the reader refused something.
bool ReadAll(std::FILE* file, vltool::Y4mStreamInfo& info, std::vector<Frame>& frames) {
  try {
    vltool::Y4mReader reader(file, "fuzz.y4m");
    info = reader.info();
    Frame frame;
    while (frames.size() < kMaxFrames && reader.ReadFrame(frame.parameters, frame.planes)) {
      Check(frame.planes.size() == info.frameBytes(), "a frame of the wrong size");
      frames.push_back(frame);
    }
    return true;
  } catch (const vltool::ToolError& error) {
    CheckMessage(error);
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  std::FILE* file = OpenBytes(data + 1, size - 1, (data[0] & 1) != 0);
  if (file == nullptr) {
    return 0;
  }
  vltool::Y4mStreamInfo info;
  std::vector<Frame> frames;
  const bool whole = ReadAll(file, info, frames);
  std::fclose(file);
  if (info.width == 0) {
    return 0;  // no header taken
  }

  // The header line alone parses to the same stream.
  const vltool::Y4mStreamInfo again = vltool::ParseY4mHeader(info.headerLine);
  Check(again.width == info.width && again.height == info.height &&
            again.bitDepth == info.bitDepth && again.chromaShiftX == info.chromaShiftX &&
            again.chromaShiftY == info.chromaShiftY && again.hasChroma == info.hasChroma &&
            again.hasAlpha == info.hasAlpha && again.frameBytes() == info.frameBytes(),
        "the header line parses to another stream");

  // Planes -> picture -> planes, unchanged.
  vltool::PlanarPicture picture;
  std::vector<unsigned char> back;
  for (const Frame& frame : frames) {
    vltool::Y4mPlanesToPicture(info, frame.planes, picture);
    vltool::PictureToY4mPlanes(info, picture, back);
    Check(back == frame.planes, "planes changed through a picture");
  }
  if (frames.empty() || !whole) {
    return 0;
  }

  // Written and read again: the same header, parameters and planes.
  char* written = nullptr;
  size_t writtenSize = 0;
  std::FILE* out = open_memstream(&written, &writtenSize);
  if (out == nullptr) {
    return 0;
  }
  {
    vltool::Y4mWriter writer(out, "fuzz-out.y4m", info);
    for (const Frame& frame : frames) {
      writer.WriteFrame(frame.parameters, frame.planes);
    }
  }
  std::fclose(out);
  std::FILE* reread = OpenBytes(reinterpret_cast<const uint8_t*>(written), writtenSize, true);
  vltool::Y4mStreamInfo rereadInfo;
  std::vector<Frame> rereadFrames;
  Check(reread != nullptr && ReadAll(reread, rereadInfo, rereadFrames),
        "the written stream is refused");
  std::fclose(reread);
  std::free(written);
  Check(rereadInfo.headerLine == info.headerLine, "the written header differs");
  Check(rereadFrames.size() == frames.size(), "the written stream has another number of frames");
  for (size_t i = 0; i < frames.size(); ++i) {
    Check(rereadFrames[i].parameters == frames[i].parameters, "frame parameters differ");
    Check(rereadFrames[i].planes == frames[i].planes, "frame planes differ");
  }
  return 0;
}
