// The part of the program that calls OpenImageIO, built as a library of its
// own and loaded on first use (see ImageLibrary.h): image files read and
// written, and text drawn on pictures.
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imageio.h>

#include <filesystem>
#include <vector>

#include "tools/frame/ToolError.h"
#include "tools/media/DpxExtent.h"
#include "tools/media/ImageLibrary.h"
#include "tools/media/LibraryMessages.h"
#include "tools/media/MetadataExtent.h"

namespace vltool {

namespace {

OIIO::TypeDesc TypeForDepth(SampleDepth depth) {
  switch (depth) {
    case SampleDepth::kUint8:
      return OIIO::TypeDesc::UINT8;
    case SampleDepth::kUint16:
      return OIIO::TypeDesc::UINT16;
    case SampleDepth::kHalf:
      return OIIO::TypeDesc::HALF;
    case SampleDepth::kFloat:
      return OIIO::TypeDesc::FLOAT;
  }
  return OIIO::TypeDesc::UINT8;
}

// The type pixels travel in between the file and the frame.
OIIO::TypeDesc TransferType(SampleDepth depth) {
  return depth == SampleDepth::kHalf ? OIIO::TypeDesc::FLOAT : TypeForDepth(depth);
}

// The library's text with the file it was handed (a temporary file's, or
// "/proc/self/fd/N") called by the name the user knows it by.
std::string NamedAs(std::string text, const std::string& path, const std::string& name) {
  if (path.empty() || path == name) {
    return text;
  }
  for (size_t at = text.find(path); at != std::string::npos;
       at = text.find(path, at + name.size())) {
    text.replace(at, path.size(), name);
  }
  return text;
}

// file channels (grey, grey + alpha, RGB, RGBA) <-> B, G, R, A of `Sample`.
template <typename Sample>
void FileToBgra(const Sample* in, int channels, size_t count, Sample opaque, Sample* out) {
  for (size_t i = 0; i < count; ++i, in += channels, out += 4) {
    const bool grey = channels < 3;
    const Sample r = in[0];
    const Sample g = grey ? in[0] : in[1];
    const Sample b = grey ? in[0] : in[2];
    const bool alpha = channels == 2 || channels == 4;
    out[0] = b;
    out[1] = g;
    out[2] = r;
    out[3] = alpha ? in[channels - 1] : opaque;
  }
}

template <typename Sample>
void BgraToFile(const Sample* in, int channels, size_t count, Sample* out) {
  for (size_t i = 0; i < count; ++i, in += 4, out += channels) {
    if (channels < 3) {
      out[0] = in[1];  // a grey picture stays grey through the effect: G is its value
    } else {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    }
    if (channels == 2 || channels == 4) {
      out[channels - 1] = in[3];
    }
  }
}

// The library's own lines, when it printed any, say best what went wrong;
// otherwise OpenImageIO's text, on one line.
ToolError ReadFailure(const std::string& path, const std::string& problem,
                      const std::string& printed) {
  std::string reason = !printed.empty() ? printed : OneLine(problem);
  if (reason.empty()) {
    reason = "the file is damaged or cut short";
  }
  return ToolError("cannot read " + path + ": " + reason);
}

template <typename Sample>
void ReadAs(OIIO::ImageInput& input, const OIIO::ImageSpec& desc, OIIO::TypeDesc type,
            Sample opaque, Frame& frame, const std::string& name, const std::string& path) {
  const size_t width = static_cast<size_t>(desc.width);
  const size_t channels = static_cast<size_t>(desc.nchannels);
  auto* out = reinterpret_cast<Sample*>(frame.pixels.data());
  LibraryMessages messages;
  bool read = true;
  if (desc.tile_width > 0) {
    // Tiles come as a whole picture.
    const size_t count = width * static_cast<size_t>(desc.height);
    std::vector<Sample> samples(count * channels);
    read = input.read_image(0, 0, 0, desc.nchannels, type, samples.data());
    if (read) {
      FileToBgra(samples.data(), desc.nchannels, count, opaque, out);
    }
  } else {
    // Scanlines come a row at a time: the file's samples never all at once,
    // and none of the library's large whole-picture buffers.
    std::vector<Sample> row(width * channels);
    for (int y = 0; y < desc.height && read; ++y) {
      read = input.read_scanline(desc.y + y, desc.z, type, row.data());
      if (read) {
        FileToBgra(row.data(), desc.nchannels, width, opaque,
                   out + static_cast<size_t>(y) * width * 4);
      }
    }
  }
  // A file cut short or damaged may still give pixels, with an error or a
  // warning noted (a JPEG's "premature end"); it is refused all the same.
  const std::string problem = input.has_error() ? input.geterror() : "";
  if (!read || !problem.empty()) {
    throw ReadFailure(name, NamedAs(problem, path, name), NamedAs(messages.Take(), path, name));
  }
}

template <typename Sample>
std::vector<Sample> ToFileSamples(const Frame& frame, int channels) {
  const size_t count = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height);
  std::vector<Sample> samples(count * static_cast<size_t>(channels));
  BgraToFile(reinterpret_cast<const Sample*>(frame.pixels.data()), channels, count, samples.data());
  return samples;
}

std::string TypeName(const OIIO::TypeDesc& type) {
  return type.c_str();
}

ImageFile ReadImage(const std::string& name, const std::string& path, uint64_t maxPixels) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    throw ToolError(name + ": no such file");
  }
  if (std::filesystem::is_directory(path, error)) {
    throw ToolError(name + " is a folder");
  }
  // Samples exactly as stored: a file whose alpha is kept apart from the
  // colour (PNG, TIFF) must not have it multiplied in on the way.
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  for (auto* check : {DpxHeaderProblem, PngChunkProblem, ExrHeaderProblem}) {
    if (const auto problem = check(path)) {
      throw ToolError("cannot read " + name + ": " + *problem);
    }
  }
  std::unique_ptr<OIIO::ImageInput> input;
  {
    // Only the reader its name asks for: when that one refuses the file, the
    // library would try every reader it has, and some of them (RLA, camera
    // raw) stop the program on an assertion or corrupt memory on bytes that
    // are none of theirs.
    OIIO::attribute("try_all_readers", 0);
    LibraryMessages messages;
    // The reader the name's ending asks for (by the ending alone: the library
    // would look for a file of that name), on the file at `path`.
    const std::string ending = std::filesystem::path(name).extension().string();
    input = OIIO::ImageInput::create(ending.empty() ? name : ending.substr(1), false, &config);
    OIIO::ImageSpec opened;
    if (!input) {
      throw ReadFailure(name, OIIO::geterror(), messages.Take());
    }
    if (!input->open(path, opened, config)) {
      throw ReadFailure(name, NamedAs(input->geterror(), path, name),
                        NamedAs(messages.Take(), path, name));
    }
  }
  const OIIO::ImageSpec desc = input->spec();

  if (desc.deep) {
    throw ToolError(name + ": deep images are not supported");
  }
  if (desc.nchannels < 1 || desc.nchannels > 4) {
    throw ToolError(name + ": unsupported image type (" + std::to_string(desc.nchannels) +
                    " channels; the effect takes grey, RGB or RGBA)");
  }
  if (desc.width <= 0 || desc.height <= 0 ||
      static_cast<uint64_t>(desc.width) * static_cast<uint64_t>(desc.height) > maxPixels) {
    throw ToolError(name + ": unsupported picture size " + std::to_string(desc.width) + "x" +
                    std::to_string(desc.height));
  }
  ImageFile file;
  file.info.channels = desc.nchannels;
  file.info.bitsPerSample = desc.get_int_attribute("oiio:BitsPerSample", 0);
  const OIIO::TypeDesc stored = desc.format;
  if (stored == OIIO::TypeDesc::UINT8) {
    file.info.depth = SampleDepth::kUint8;
  } else if (stored == OIIO::TypeDesc::UINT16) {
    file.info.depth = SampleDepth::kUint16;
  } else if (stored == OIIO::TypeDesc::HALF) {
    file.info.depth = SampleDepth::kHalf;
  } else if (stored == OIIO::TypeDesc::FLOAT || stored == OIIO::TypeDesc::DOUBLE) {
    file.info.depth = SampleDepth::kFloat;
  } else {
    throw ToolError(name + ": unsupported image type (" + TypeName(stored) +
                    " samples; the effect takes 8-bit, 16-bit, half or float)");
  }
  if (file.info.bitsPerSample == 0) {
    file.info.bitsPerSample = static_cast<int>(stored.size()) * 8;
  }
  file.frame = MakeFrame(HostFormatForDepth(file.info.depth), desc.width, desc.height);
  switch (file.info.depth) {
    case SampleDepth::kUint8:
      ReadAs<uint8_t>(*input, desc, OIIO::TypeDesc::UINT8, 255, file.frame, name, path);
      break;
    case SampleDepth::kUint16:
      ReadAs<uint16_t>(*input, desc, OIIO::TypeDesc::UINT16, 65535, file.frame, name, path);
      break;
    case SampleDepth::kHalf:
    case SampleDepth::kFloat:
      ReadAs<float>(*input, desc, OIIO::TypeDesc::FLOAT, 1.0f, file.frame, name, path);
      break;
  }
  input->close();
  return file;
}

void WriteImage(const std::string& namedPath, const std::string& writePath, const Frame& frame,
                const ImageFileInfo& info) {
  auto output = OIIO::ImageOutput::create(namedPath);
  if (!output) {
    throw ToolError("cannot write " + namedPath + ": " + OIIO::geterror());
  }
  int channels = info.channels;
  if ((channels == 2 || channels == 4) && (output->supports("alpha") == 0)) {
    --channels;
  }
  OIIO::ImageSpec desc(frame.width, frame.height, channels, TypeForDepth(info.depth));
  if (info.depth == SampleDepth::kUint16 && info.bitsPerSample > 8 && info.bitsPerSample < 16) {
    desc.attribute("oiio:BitsPerSample", info.bitsPerSample);
  }
  if (channels == 2 || channels == 4) {
    desc.alpha_channel = channels - 1;
    desc.attribute("oiio:UnassociatedAlpha", 1);  // written as read, alpha kept apart
  }
  const Frame rgb = ConvertFrame(frame, HostFormatForDepth(info.depth));
  bool ok = output->open(writePath, desc);
  if (ok) {
    switch (info.depth) {
      case SampleDepth::kUint8:
        ok = output->write_image(TransferType(info.depth),
                                 ToFileSamples<uint8_t>(rgb, channels).data());
        break;
      case SampleDepth::kUint16:
        ok = output->write_image(TransferType(info.depth),
                                 ToFileSamples<uint16_t>(rgb, channels).data());
        break;
      case SampleDepth::kHalf:
      case SampleDepth::kFloat:
        ok = output->write_image(TransferType(info.depth),
                                 ToFileSamples<float>(rgb, channels).data());
        break;
    }
  }
  ok = output->close() && ok;
  if (!ok) {
    throw ToolError("cannot write " + namedPath + ": " +
                    NamedAs(output->geterror(), writePath, namedPath));
  }
}

void WriteRgb8(const std::string& namedPath, const std::string& writePath, int width, int height,
               const unsigned char* rgb) {
  auto output = OIIO::ImageOutput::create(namedPath);
  if (!output) {
    throw ToolError("cannot write " + namedPath + ": " + OIIO::geterror());
  }
  const OIIO::ImageSpec desc(width, height, 3, OIIO::TypeDesc::UINT8);
  bool ok = output->open(writePath, desc) && output->write_image(OIIO::TypeDesc::UINT8, rgb);
  ok = output->close() && ok;
  if (!ok) {
    throw ToolError("cannot write " + namedPath + ": " +
                    NamedAs(output->geterror(), writePath, namedPath));
  }
}

bool DrawText(unsigned char* rgb, int width, int height, int x, int y, const std::string& text,
              int size, const std::string& fontPath, const float colour[3], std::string& error) {
  OIIO::ImageBuf buffer(OIIO::ImageSpec(width, height, 3, OIIO::TypeDesc::UINT8), rgb);
  if (!OIIO::ImageBufAlgo::render_text(buffer, x, y, text, size, fontPath, colour)) {
    error = buffer.geterror();
    return false;
  }
  return true;
}

int TextWidth(const std::string& text, int size, const std::string& fontPath) {
  const OIIO::ROI box = OIIO::ImageBufAlgo::text_size(text, size, fontPath);
  return box.defined() ? box.width() : -1;
}

constexpr ImageLibraryCalls kCalls{
    sizeof(ImageLibraryCalls), ReadImage, WriteImage, WriteRgb8, DrawText, TextWidth};

}  // namespace
}  // namespace vltool

extern "C" __attribute__((visibility("default"))) const vltool::ImageLibraryCalls*
VideoLimiterImageCalls() {
  return &vltool::kCalls;
}
