// Drives a built module file through a host's whole command sequence and
// writes everything it produced, so that two builds of the module (the Linux
// .so and the Windows .vxx under Wine) can be compared byte for byte.
//
//   vl_render_sequence <module file> <frames file> <listing file>
//
// The frames file holds, for every render, a header line and the whole output
// buffer (row padding included). The listing holds one line per command with
// its result and, for every render, a digest of its buffer, so a difference
// can be traced to one frame. Every input is made with integer arithmetic and
// exactly rounded single-precision divisions, so both platforms start from
// the same bytes. Exit code 0 when the sequence ran, 1 when a command failed
// unexpectedly or the effect wrote outside an image.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "convert/PixelFormatTraits.h"
#include "host/HostEffectInterface.h"
#include "host/ParameterDefinition.h"
#include "host/PixelFormatCodes.h"
#include "limiter/ReductionChoices.h"
#include "params/ParameterTable.h"
#include "simhost/LoadedModule.h"
#include "simhost/SimulatedHost.h"

namespace {

using vl::converter::ColourMatrix;
using Sample = vl::converter::SampleType;

struct FormatInfo {
  uint32_t code;
  int32_t bytesPerPixel;
  Sample sample;
  bool luma;  // Y'CbCr: components V, U, Y, A; otherwise B, G, R, A
};

// The eight formats in the order global setup declares them.
constexpr std::array<FormatInfo, 8> kFormats = [] {
  std::array<FormatInfo, 8> formats{};
  for (const vl::converter::PixelFormatTraits& f : vl::converter::kPixelFormats) {
    formats[f.declarationOrder - 1u] = {f.code, static_cast<int32_t>(f.bytesPerPixel), f.sample,
                                        f.matrix != ColourMatrix::kRgb};
  }
  return formats;
}();

// (U, V) pairs whose hue falls exactly on a bound of a hue sector of the
// smart limit, or one step of the hue to either side of it.
constexpr std::array<std::array<float, 2>, 32> kHueBoundChroma{{
    {0x1.524196p-4f, 0x1.a5accp-2f},    {0x1.5241c6p-4f, 0x1.a5accp-2f},
    {0x1.524206p-4f, 0x1.a5accp-2f},    {-0x1.130be8p-3f, 0x1.978294p-2f},
    {-0x1.130be6p-3f, 0x1.97829p-2f},   {-0x1.42cbccp-2f, 0x1.1c38c2p-2f},
    {-0x1.42cbccp-2f, 0x1.1c38c4p-2f},  {-0x1.438264p-2f, 0x1.1b68d6p-2f},
    {-0x1.43826p-2f, 0x1.1b68d4p-2f},   {-0x1.97400ap-2f, -0x1.14951ep-3f},
    {-0x1.97400ap-2f, -0x1.149518p-3f}, {-0x1.97400ap-2f, -0x1.149508p-3f},
    {-0x1.97c4cp-2f, -0x1.11828cp-3f},  {-0x1.97c4cp-2f, -0x1.118286p-3f},
    {-0x1.5682bap-4f, -0x1.a57abp-2f},  {-0x1.5682ap-4f, -0x1.a57abp-2f},
    {-0x1.5245c6p-4f, -0x1.a5b16ep-2f}, {-0x1.5245acp-4f, -0x1.a5b16ep-2f},
    {-0x1.52458ep-4f, -0x1.a5b17p-2f},  {0x1.42c71ap-2f, -0x1.1c34bcp-2f},
    {0x1.42c71ap-2f, -0x1.1c34aap-2f},  {0x1.42c71ap-2f, -0x1.1c34ap-2f},
    {0x1.437db4p-2f, -0x1.1b64dp-2f},   {0x1.437db4p-2f, -0x1.1b64c6p-2f},
    {0x1.437db4p-2f, -0x1.1b64b4p-2f},  {0x1.973b5ap-2f, 0x1.1491aep-3f},
    {0x1.973b5ap-2f, 0x1.1491d2p-3f},   {0x1.973b5ap-2f, 0x1.1491e6p-3f},
    {0x1.97c01p-2f, 0x1.117f48p-3f},    {0x1.97c01p-2f, 0x1.117f5ep-3f},
    {0x1.567e8ep-4f, 0x1.a576p-2f},     {0x1.567ecap-4f, 0x1.a576p-2f},
}};

// A small deterministic generator (64-bit LCG, high bits out).
class Noise {
 public:
  explicit Noise(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint32_t Next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state_ >> 33);
  }
  // A value of [low, high] in steps of 1/1000, exactly rounded.
  float Value(int32_t lowThousandths, int32_t highThousandths) {
    const uint32_t span = static_cast<uint32_t>(highThousandths - lowThousandths) + 1;
    return static_cast<float>(lowThousandths + static_cast<int32_t>(Next() % span)) / 1000.0f;
  }

 private:
  uint64_t state_;
};

struct FrameShape {
  const char* name;
  int32_t width;
  int32_t height;
  bool negativeStride;  // rows go upward in memory from the first row
};

// Small odd frames (every hue bound and special value fits into the first);
// the wide one needs the converter's transient scratch memory for one row;
// the large one ("VUya" only, over 8 MiB) is written with streaming stores.
constexpr std::array<FrameShape, 4> kFrames{{
    {"bounds", 29, 7, false},
    {"flipped", 13, 5, true},
    {"wide", 16411, 1, false},
    {"large", 1920, 276, false},
}};

constexpr int32_t kRowPadding = 12;
constexpr int32_t kGuardBytes = 64;
constexpr unsigned char kGuardByte = 0x5A;

// One image with its rows, padding and guard bytes at both ends.
struct Image {
  std::vector<unsigned char> storage;
  ImageRecord record{};
  int32_t rowStride = 0;  // bytes from one row to the next, always positive

  unsigned char* Row(int32_t y) const {
    return static_cast<unsigned char*>(record.pixels) + static_cast<ptrdiff_t>(y) * record.rowBytes;
  }
};

Image MakeImage(const FrameShape& shape, const FormatInfo& format) {
  Image image;
  image.rowStride = shape.width * format.bytesPerPixel + kRowPadding;
  const size_t bytes = static_cast<size_t>(image.rowStride) * static_cast<size_t>(shape.height);
  image.storage.assign(bytes + size_t{2} * kGuardBytes, kGuardByte);
  unsigned char* first = image.storage.data() + kGuardBytes;
  if (shape.negativeStride) {
    first += static_cast<ptrdiff_t>(image.rowStride) * (shape.height - 1);
  }
  image.record.pixels = first;
  image.record.rowBytes = shape.negativeStride ? -image.rowStride : image.rowStride;
  image.record.width = shape.width;
  image.record.height = shape.height;
  return image;
}

void StoreFloats(unsigned char* pixel, const std::array<float, 4>& values) {
  std::memcpy(pixel, values.data(), sizeof(values));
}

// Float pixels: the hue-bound pixels and special values first, then noise.
std::array<float, 4> FloatPixel(const FormatInfo& format, int64_t index, Noise& noise) {
  const int64_t bounds = static_cast<int64_t>(kHueBoundChroma.size());
  if (format.luma && index < 2 * bounds) {
    // Each bound pixel twice: once too bright and once too dark for the
    // signal window, so both ends of the smart limit see every bound.
    const auto& uv = kHueBoundChroma[static_cast<size_t>(index % bounds)];
    const float y = index < bounds ? 0.75f : 0.125f;
    return {uv[1], uv[0], y, 1.0f};
  }
  const float inf = INFINITY;
  const float nan = NAN;
  switch (index - 2 * bounds) {
    case 0:
      return {0.0f, 0.0f, 0.0f, 0.0f};
    case 1:
      return {0.0f, 0.0f, 1.0f, 1.0f};
    case 2:
      return {-0.5f, 0.5f, 1.25f, 1.0f};
    case 3:
      return {0.5f, -0.5f, -0.25f, 0.5f};
    case 4:
      return {nan, 0.25f, 0.5f, 1.0f};
    case 5:
      return {0.25f, 0.25f, nan, 1.0f};
    case 6:
      return {inf, -inf, 0.5f, 1.0f};
    case 7:
      return {0.1f, 0.1f, inf, 1.0f};
    default:
      break;
  }
  if (format.luma) {
    return {noise.Value(-650, 650), noise.Value(-650, 650), noise.Value(-150, 1250),
            noise.Value(0, 1000)};
  }
  return {noise.Value(-150, 1250), noise.Value(-150, 1250), noise.Value(-150, 1250),
          noise.Value(0, 1000)};
}

void FillInput(Image& image, const FormatInfo& format, uint64_t seed) {
  Noise noise(seed);
  int64_t index = 0;
  for (int32_t y = 0; y < image.record.height; ++y) {
    unsigned char* row = image.Row(y);
    for (int32_t x = 0; x < image.record.width; ++x, ++index) {
      unsigned char* pixel = row + static_cast<ptrdiff_t>(x) * format.bytesPerPixel;
      switch (format.sample) {
        case Sample::kFloat32:
          StoreFloats(pixel, FloatPixel(format, index, noise));
          break;
        case Sample::kUint16:
          for (int c = 0; c < 4; ++c) {
            const uint16_t value = static_cast<uint16_t>(noise.Next());
            std::memcpy(pixel + ptrdiff_t{2} * c, &value, sizeof(value));
          }
          break;
        case Sample::kUint8:
          for (int c = 0; c < 4; ++c) {
            pixel[c] = static_cast<unsigned char>(noise.Next() >> 8);
          }
          break;
      }
    }
  }
}

// Everything outside the image's rows: guards and each row's padding.
bool GuardsIntact(Image& image, const FormatInfo& format) {
  std::vector<bool> inside(image.storage.size(), false);
  const ptrdiff_t rowBytes = static_cast<ptrdiff_t>(image.record.width) * format.bytesPerPixel;
  for (int32_t y = 0; y < image.record.height; ++y) {
    const ptrdiff_t offset = image.Row(y) - image.storage.data();
    for (ptrdiff_t i = 0; i < rowBytes; ++i) {
      inside[static_cast<size_t>(offset + i)] = true;
    }
  }
  for (size_t i = 0; i < image.storage.size(); ++i) {
    if (!inside[i] && image.storage[i] != kGuardByte) {
      return false;
    }
  }
  return true;
}

// The NaNs of a float image, counted so the listing shows which frames carry
// them. They are compared bit for bit like every other value: the limiter and
// the converter must give the same NaN on both platforms.
int64_t CountNans(const Image& image, const FormatInfo& format) {
  if (format.sample != Sample::kFloat32) {
    return 0;
  }
  int64_t count = 0;
  for (int32_t y = 0; y < image.record.height; ++y) {
    const unsigned char* row = image.Row(y);
    for (int64_t i = 0; i < int64_t{image.record.width} * 4; ++i) {
      float value;
      std::memcpy(&value, row + 4 * i, sizeof(value));
      if (std::isnan(value)) {
        ++count;
      }
    }
  }
  return count;
}

uint64_t Digest(const std::vector<unsigned char>& bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
  for (unsigned char byte : bytes) {
    hash = (hash ^ byte) * 0x100000001b3ull;
  }
  return hash;
}

std::string FourCc(uint32_t code) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    text += static_cast<char>((code >> (8 * i)) & 0xFF);
  }
  return text;
}

// One way the user has set the effect up.
struct Setting {
  const char* name;
  ReductionAxis axis;
  ReductionMethod method;
  std::array<double, 6> window;  // luma, chroma and signal min and max, percent
  std::array<double, 4> tonal;   // shadow, shadow softness, highlight, highlight softness
  int32_t split;                 // 0 off, 1 horizontal, 2 vertical
  double splitPercent;
  bool wideFrame;
};

constexpr double DefaultValue(int32_t index) {
  return ParameterEntryAt(index).slider.defaultValue;
}

constexpr std::array<double, 6> kDefaultWindow{
    DefaultValue(kParamLumaMin),   DefaultValue(kParamLumaMax),   DefaultValue(kParamChromaMin),
    DefaultValue(kParamChromaMax), DefaultValue(kParamSignalMin), DefaultValue(kParamSignalMax)};
constexpr std::array<double, 4> kDefaultTonal{
    DefaultValue(kParamShadowThreshold), DefaultValue(kParamShadowThresholdSoft),
    DefaultValue(kParamHighlightThreshold), DefaultValue(kParamHighlightThresholdSoft)};

using enum ReductionAxis;
using enum ReductionMethod;

constexpr std::array<Setting, 7> kSettings{{
    {"defaults", static_cast<ReductionAxis>(ParameterEntryAt(kParamReductionAxis).defaultChoice),
     static_cast<ReductionMethod>(ParameterEntryAt(kParamReductionMethod).defaultChoice),
     kDefaultWindow, kDefaultTonal, 0, 50, true},
    {"smart-tight", kSmartLimit, kAll, {0, 100, -20, 100, 0, 100}, kDefaultTonal, 0, 50, false},
    {"smart-highlights-shadows",
     kSmartLimit,
     kHighlightsAndShadows,
     {0, 100, -20, 100, -10, 110},
     {40, 30, 200, 40},
     0,
     50,
     false},
    {"luma-highlights",
     kLuma,
     kHighlights,
     {5, 95, -30, 130, -30, 130},
     kDefaultTonal,
     0,
     50,
     false},
    {"chroma-midtones",
     kChroma,
     kMidtones,
     {0, 100, -10, 90, -30, 130},
     {80, 25, 170, 25},
     0,
     50,
     false},
    {"both-shadows-split-vertical",
     kChromaAndLuma,
     kShadows,
     {7.5, 92.5, -15, 85, -30, 130},
     kDefaultTonal,
     2,
     30,
     false},
    {"smart-split-horizontal",
     kSmartLimit,
     kAll,
     {0, 100, -20, 100, 5, 95},
     kDefaultTonal,
     1,
     65,
     false},
}};

void Apply(simhost::SimulatedHost& host, const Setting& setting) {
  host.parameter(kParamShowSplitView).valueArea.checkbox.value = setting.split != 0 ? 1 : 0;
  host.parameter(kParamSplitViewLayout).valueArea.popup.value = setting.split == 2 ? 2 : 1;
  host.parameter(kParamSplitViewPercent).valueArea.slider.value = setting.splitPercent;
  host.parameter(kParamReductionAxis).valueArea.popup.value = static_cast<int32_t>(setting.axis);
  host.parameter(kParamReductionMethod).valueArea.popup.value =
      static_cast<int32_t>(setting.method);
  for (int32_t i = 0; i < 6; ++i) {
    host.parameter(kParamLumaMin + i).valueArea.slider.value = setting.window[i];
  }
  host.parameter(kParamShadowThreshold).valueArea.slider.value = setting.tonal[0];
  host.parameter(kParamShadowThresholdSoft).valueArea.slider.value = setting.tonal[1];
  host.parameter(kParamHighlightThreshold).valueArea.slider.value = setting.tonal[2];
  host.parameter(kParamHighlightThresholdSoft).valueArea.slider.value = setting.tonal[3];
}

class Listing {
 public:
  explicit Listing(std::FILE* file) : file_(file) {}
  void Command(const char* name, HostError code, const simhost::SimulatedHost& host) {
    std::fprintf(file_, "%s result=%d liveHandles=%zu\n", name, static_cast<int>(code),
                 host.liveHandles());
  }
  void Line(const std::string& text) { std::fprintf(file_, "%s\n", text.c_str()); }

 private:
  std::FILE* file_;
};

// Which limit windows the visibility update left shown.
std::string Visibility(simhost::SimulatedHost& host) {
  std::string text = "visible=";
  for (int32_t i = kParamLumaMin; i <= kParamSignalMax; ++i) {
    text += (host.parameter(i).interfaceFlags & kInterfaceFlagHidden) != 0 ? '-' : '+';
  }
  return text;
}

int RunSequence(const std::string& modulePath, std::FILE* frames, std::FILE* listingFile) {
  simhost::LoadedModule module(modulePath);
  simhost::SimulatedHost host(module.effectMain());
  Listing listing(listingFile);
  bool failed = false;
  auto expectSuccess = [&](const char* name, HostError code) {
    listing.Command(name, code, host);
    if (code != kHostErrNone) {
      std::fprintf(stderr, "%s returned %d\n", name, static_cast<int>(code));
      failed = true;
    }
  };

  expectSuccess("global-setup", host.GlobalSetup());
  std::string formats = "formats=";
  for (uint32_t code : host.supportedFormats()) {
    formats += FourCc(code) + ",";
  }
  listing.Line(formats);
  listing.Line("version=" + std::to_string(host.output().version) +
               " flags=" + std::to_string(host.output().outputFlags));
  expectSuccess("parameter-setup", host.ParameterSetup());
  listing.Line("parameters=" + std::to_string(host.output().parameterCount));
  for (const ParameterDefinition& definition : host.definitions()) {
    listing.Line("  " + std::to_string(definition.identifier) +
                 " type=" + std::to_string(definition.parameterType) + " name=" + definition.name);
  }

  int renderIndex = 0;
  for (const Setting& setting : kSettings) {
    Apply(host, setting);
    expectSuccess("parameter-ui-update", host.UpdateParameterUi());
    listing.Line(std::string("setting=") + setting.name + " " + Visibility(host));
    for (const FrameShape& shape : kFrames) {
      if (std::strcmp(shape.name, "wide") == 0 && !setting.wideFrame) {
        continue;
      }
      for (const FormatInfo& format : kFormats) {
        if (std::strcmp(shape.name, "large") == 0 &&
            (!setting.wideFrame || format.code != kPixelFormatVuya32f)) {
          continue;
        }
        Image input = MakeImage(shape, format);
        FillInput(input, format, static_cast<uint64_t>(format.code) ^ shape.width);
        Image output = MakeImage(shape, format);
        const HostError code = host.Render(input.record, output.record, format.code);
        const bool guards = GuardsIntact(output, format) && GuardsIntact(input, format);
        const int64_t nans = CountNans(output, format);
        char line[256];
        std::snprintf(line, sizeof(line),
                      "render %d setting=%s frame=%s format=%s size=%dx%d result=%d guards=%s "
                      "nans=%lld digest=%016llx",
                      renderIndex, setting.name, shape.name, FourCc(format.code).c_str(),
                      shape.width, shape.height, static_cast<int>(code), guards ? "ok" : "BROKEN",
                      static_cast<long long>(nans),
                      static_cast<unsigned long long>(Digest(output.storage)));
        listing.Line(line);
        std::fprintf(frames, "%s\n", line);
        std::fwrite(output.storage.data(), 1, output.storage.size(), frames);
        if (code != kHostErrNone || !guards) {
          std::fprintf(stderr, "%s\n", line);
          failed = true;
        }
        ++renderIndex;
      }
    }
  }

  expectSuccess("global-shutdown", host.GlobalShutdown());
  if (host.liveHandles() != 0) {
    std::fprintf(stderr, "%zu handles left after global shutdown\n", host.liveHandles());
    failed = true;
  }
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <module file> <frames file> <listing file>\n", argv[0]);
    return 2;
  }
  // Binary mode: the Windows runtime would otherwise turn "\n" into "\r\n".
  std::FILE* frames = std::fopen(argv[2], "wb");
  std::FILE* listing = std::fopen(argv[3], "wb");
  if (frames == nullptr || listing == nullptr) {
    std::fprintf(stderr, "cannot write %s or %s\n", argv[2], argv[3]);
    return 2;
  }
  int status = 1;
  try {
    status = RunSequence(argv[1], frames, listing);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
  }
  const bool closed = std::fclose(frames) == 0 && std::fclose(listing) == 0;
  return closed ? status : 1;
}
