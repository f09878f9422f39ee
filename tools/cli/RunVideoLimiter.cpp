#include "tools/cli/RunVideoLimiter.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <utility>

#include "host/ParameterDefinition.h"
#include "limiter/ReductionChoices.h"
#include "params/ParameterTable.h"
#include "tools/cli/CommandLine.h"
#include "tools/cli/FieldLimiting.h"
#include "tools/cli/ParameterAssignments.h"
#include "tools/cli/QualityControl.h"
#include "tools/cli/TargetStage.h"
#include "tools/cli/SegmentCommands.h"
#include "tools/cli/VersionReport.h"
#include "tools/effect/EffectSession.h"
#include "tools/planar/PlanarLimiter.h"
#include "tools/effect/ModuleLocation.h"
#include "tools/frame/Frame.h"
#include "tools/frame/FramePipeline.h"
#include "tools/frame/ToolError.h"
#include "tools/media/FileIdentity.h"
#include "tools/media/HdrTransfer.h"
#include "tools/media/ImageFiles.h"
#include "tools/media/MediaProbe.h"
#include "tools/media/OutputFile.h"
#include "tools/media/OutputSequence.h"
#include "tools/media/RawFrames.h"
#include "tools/media/TemporaryFiles.h"
#include "tools/media/VideoJob.h"
#include "tools/media/Y4mStream.h"
#include "tools/pictures/TestFrame.h"

namespace vltool {

namespace {

constexpr char kDefaultOutput[] = "videolimiter-default.png";
constexpr char kDefaultScope[] = "videolimiter-default-scope.png";

enum class InputKind { kTestFrame, kImage, kY4m, kRaw, kVideo };

bool ShowProgress(ProgressStyle style) {
  switch (style) {
    case ProgressStyle::kAlways:
      return true;
    case ProgressStyle::kNever:
      return false;
    case ProgressStyle::kWhenTerminal:
      return ::isatty(2) != 0;
  }
  return false;
}

// An input file or stdin, closed on the way out.
class InputStream {
 public:
  explicit InputStream(const std::string& path) : path_(path) {
    if (path == "-") {
      file_ = stdin;
      return;
    }
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) {
      throw ToolError("cannot read " + path + ": " + std::strerror(errno));
    }
  }
  ~InputStream() {
    if (file_ != nullptr && file_ != stdin) {
      std::fclose(file_);
    }
  }
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;
  std::FILE* get() const { return file_; }
  std::string name() const { return path_ == "-" ? "standard input" : path_; }

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
};

InputKind KindOf(const ToolOptions& options) {
  if (options.input.empty()) {
    return InputKind::kTestFrame;
  }
  if (options.rawFormat) {
    return InputKind::kRaw;
  }
  if (options.input == "-") {
    return InputKind::kY4m;
  }
  if (IsNumberedSequence(options.input)) {
    return InputKind::kVideo;
  }
  std::error_code error;
  if (!std::filesystem::exists(options.input, error)) {
    throw ToolError(options.input + ": no such file");
  }
  if (std::filesystem::is_directory(options.input, error)) {
    throw ToolError(options.input + " is a folder");
  }
  std::FILE* file = std::fopen(options.input.c_str(), "rb");
  if (file == nullptr) {
    throw ToolError("cannot read " + options.input + ": " + std::strerror(errno));
  }
  std::fclose(file);
  switch (ProbeInputKind(options.input)) {
    case MediaKind::kImage:
      return InputKind::kImage;
    case MediaKind::kY4m: {
      // A stream into a stream stays YUV4MPEG2 as it is; into a container it goes through FFmpeg.
      const bool intoStream = options.output.empty() || options.output == "-" ||
                              OutputKindOf(options.output) == MediaKind::kY4m;
      return intoStream ? InputKind::kY4m : InputKind::kVideo;
    }
    case MediaKind::kVideo:
    case MediaKind::kImageSequence:
      return InputKind::kVideo;
  }
  return InputKind::kImage;
}

// Refuses an output whose kind cannot hold the input: a stream of pictures
// into one image, one picture into a movie container.
void CheckOutputFits(InputKind kind, const std::string& input, const std::string& output) {
  if (output.empty() || output == "-" || kind == InputKind::kRaw) {
    return;
  }
  const MediaKind outputKind = OutputKindOf(output);
  const bool stream = kind == InputKind::kY4m || kind == InputKind::kVideo;
  if (stream && outputKind == MediaKind::kImage) {
    throw UsageError(input + " is a stream of frames: it cannot go into the single image " + output +
                     "; name a numbered image sequence such as out-%04d.png, or a video file "
                     "(.mov, .mp4, .mkv, .mxf, .y4m)");
  }
  if (kind == InputKind::kY4m && outputKind != MediaKind::kY4m && outputKind != MediaKind::kImage) {
    throw UsageError("a YUV4MPEG2 stream on standard input is written as YUV4MPEG2 (.y4m or -), "
                     "not " + output);
  }
  if (!stream && outputKind != MediaKind::kImage) {
    throw UsageError((input.empty() ? std::string("the test frame") : input) +
                     " is a single picture: write it as an image file (.png, .tif, .exr, .dpx), "
                     "not " + output);
  }
}

// "; out.mov is written whole" for the files already in place, as the last
// words of a message about what came after them; empty when there are none.
std::string InPlaceNote(const std::vector<std::string>& names) {
  if (names.empty()) {
    return "";
  }
  std::string note = "; ";
  for (size_t i = 0; i < names.size(); ++i) {
    note += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  }
  return note + (names.size() == 1 ? " is" : " are") + " written whole";
}

// The fewest rows a worker limits of a stream's frame that workers share.
constexpr int32_t kRowsPerPart = 32;

// What each worker keeps from frame to frame.
struct WorkerTally {
  LimitScratch limitScratch;  // pictures limited in their own format
  GamutScratch gamutScratch;  // and brought inside a delivery target
  PlanarPicture outputPicture;
};

// What a stream's frame measured band by band keeps from band to band: its
// samples read where they lie, and each band's figures as read and as written.
struct BandFigures {
  std::optional<PictureSamples> samples;
  std::vector<PictureFigures> input;
  std::vector<PictureFigures> output;
};
BandFigures& BandsOf(WorkItem& item) {
  return *static_cast<BandFigures*>(item.partRecords.get());
}

// The Y4M header's frame rate ("F30000:1001"); 0 when it has none.
double Y4mFrameRate(const std::string& headerLine) {
  const size_t at = headerLine.find(" F");
  if (at == std::string::npos) {
    return 0.0;
  }
  long long num = 0;
  long long den = 0;
  if (std::sscanf(headerLine.c_str() + at + 2, "%lld:%lld", &num, &den) != 2 || num <= 0 ||
      den <= 0) {
    return 0.0;
  }
  return static_cast<double>(num) / static_cast<double>(den);
}

// "YUV4MPEG2 Y'CbCr 4:2:0 10-bit".
std::string Y4mDescription(const Y4mStreamInfo& info) {
  std::string chroma = "4:4:4";
  if (!info.hasChroma) {
    chroma = "mono";
  } else if (info.chromaShiftX == 1 && info.chromaShiftY == 1) {
    chroma = "4:2:0";
  } else if (info.chromaShiftX == 1) {
    chroma = "4:2:2";
  } else if (info.chromaShiftX == 2) {
    chroma = "4:1:1";
  } else if (info.chromaShiftY == 1) {
    chroma = "4:4:0";
  }
  return "YUV4MPEG2 Y'CbCr " + chroma + (info.hasAlpha ? " with alpha " : " ") +
         std::to_string(info.bitDepth) + "-bit";
}

std::string ImageDescription(const std::string& path, const ImageFileInfo& info) {
  std::string kind = std::filesystem::path(path).extension().string();
  if (!kind.empty()) {
    kind = kind.substr(1);
  }
  for (char& c : kind) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  const char* channels[] = {"", "grey", "grey and alpha", "RGB", "RGBA"};
  std::string depth;
  switch (info.depth) {
    case SampleDepth::kUint8:
    case SampleDepth::kUint16:
      depth = std::to_string(info.bitsPerSample > 0 ? info.bitsPerSample
                                                    : (info.depth == SampleDepth::kUint8 ? 8 : 16)) +
              "-bit";
      break;
    case SampleDepth::kHalf:
      depth = "half float";
      break;
    case SampleDepth::kFloat:
      depth = "float";
      break;
  }
  return kind + " " + (info.channels >= 1 && info.channels <= 4 ? channels[info.channels] : "") +
         " " + depth;
}

class Run {
 public:
  explicit Run(const ToolOptions& options) : options_(options) {}

  int Execute() {
    const std::string modulePath =
        options_.modulePath.empty() ? DefaultModulePath() : options_.modulePath;
    EffectSession session(modulePath);
    const std::vector<SettableParameter> parameters = SettableParameters(session.definitions());
    if (options_.listParameters) {
      std::fputs(ParameterListing(parameters).c_str(), stdout);
      return kExitSuccess;
    }
    const Destinations to = PlanDestinations();
    ApplyParameters(session, parameters, to.kind);
    StartQualityControl(session, to);
    std::optional<OutputFile> output;
    std::optional<OutputSequence> pictures;
    if (!to.output.empty() && !to.sequence) {
      output.emplace(to.output);
    } else if (to.sequence && !options_.quality.check) {
      pictures.emplace(to.output);
    }
    report_.output.name = output ? output->displayName() : (to.sequence ? to.output : "");
    Render(to.kind, output ? &*output : nullptr, pictures ? &*pictures : nullptr);
    session.Close();
    FillReport(session, parameters);
    // Everything is written; only now do the files take their names, before
    // the report: a reader of the report that goes away costs no output.
    if (output) {
      output->Commit();
    }
    if (pictures) {
      pictures->Commit();
    }
    const std::vector<std::string> written = quality_->Commit();
    std::vector<std::string> inPlace = written;
    const bool outputNamed = (output && !output->isStdout()) || pictures;
    if (outputNamed) {
      inPlace.insert(inPlace.begin(), to.output);
    }
    PrintReport((output && output->isStdout()) ? stderr : stdout,
                outputNamed || to.sequence ? to.output : "", written, InPlaceNote(inPlace));
    return ExitFollowsVerdict(options_.quality) && !report_.Passes() ? kExitVerdictFailed
                                                                     : kExitSuccess;
  }

 private:
  // Where the run's results go, once the input's kind is known.
  struct Destinations {
    InputKind kind;
    std::string output;  // empty: the report only
    std::string scope;
    bool sequence = false;  // `output` is a numbered sequence of pictures
  };

  // HDR material first takes what applies to it (see LimitAsHdr), then the
  // user's own values, which stand either way.
  void ApplyParameters(EffectSession& session, const std::vector<SettableParameter>& parameters,
                       InputKind kind) {
    const TransferKind transfer = options_.transfer ? *options_.transfer
                                  : kind == InputKind::kVideo ? ProbeTransfer(options_.input)
                                                              : TransferKind::kSdr;
    hdr_ = transfer != TransferKind::kSdr;
    streamMatrix_ = hdr_ && !options_.matrixGiven ? YCbCrMatrix::kRec2020 : options_.matrix;
    matrixUsed_ = kind == InputKind::kY4m    ? streamMatrix_
                  : kind == InputKind::kVideo ? options_.matrix
                                              : YCbCrMatrix::kRec601;
    if (hdr_ && !options_.hdrComposite) {
      LimitAsHdr(session);
    }
    for (const std::string& text : options_.assignments) {
      const ParameterAssignment assignment = ParseAssignment(text, parameters);
      ApplyAssignment(assignment, session.parameter(assignment.index));
    }
    session.UpdateParameterUi();
    if (hdr_) {
      std::fprintf(stderr, "%s\n", HdrNotice(transfer).c_str());
    }
  }

  // The one line that says what HDR is held to, since the composite windows
  // are not its rule.
  std::string HdrNotice(TransferKind transfer) const {
    const std::string name =
        options_.input.empty() || options_.input == "-" ? "the input" : options_.input;
    const std::string head =
        "videolimiter: " + name + " is HDR (" + std::string(TransferName(transfer)) + "): ";
    if (options_.hdrComposite) {
      return head + "the composite windows of SDR television apply, as --hdr-composite asks";
    }
    return head + "the composite windows are a rule of SDR television, so only Y' is " +
           (options_.quality.check ? "judged" : "limited") + ", to 0..100 %" +
           (options_.assignments.empty() ? "" : " where the --set values leave it so") +
           " (--hdr-composite applies them)";
  }

  // What applies to HDR: the nominal range of Y' (narrow-range codes), as
  // the Luma axis keeps it with its window at 0..100 %.
  static void LimitAsHdr(EffectSession& session) {
    ParameterAssignment axis;
    axis.index = kParamReductionAxis;
    axis.type = kParamTypePopup;
    axis.choice = static_cast<int32_t>(ReductionAxis::kLuma);
    ApplyAssignment(axis, session.parameter(axis.index));
    for (const auto& [index, percent] : {std::pair{kParamLumaMin, 0.0}, {kParamLumaMax, 100.0}}) {
      ParameterAssignment window;
      window.index = index;
      window.type = kParamTypeFloatSlider;
      window.number = percent;
      ApplyAssignment(window, session.parameter(index));
    }
  }

  // The input's kind and the names written, refused before anything is read
  // when they cannot hold what the input gives or would overwrite it.
  Destinations PlanDestinations() const {
    Destinations to{KindOf(options_), options_.output, options_.scopePath};
    if (to.kind == InputKind::kTestFrame && !options_.quality.check) {
      if (to.output.empty()) {
        to.output = kDefaultOutput;
      }
      if (to.scope.empty()) {
        to.scope = kDefaultScope;
      }
    }
    if ((to.kind == InputKind::kImage || to.kind == InputKind::kTestFrame) && to.output == "-") {
      throw UsageError("an image output needs a file name");
    }
    if (to.kind == InputKind::kVideo && to.output == "-") {
      throw UsageError("a video output needs a file name (.mov, .mp4, .mkv, .y4m, ...)");
    }
    CheckOutputFits(to.kind, options_.input, to.output);
    if (options_.segmentCommand == SegmentCommand::kSegment &&
        (to.kind != InputKind::kVideo || OutputKindOf(to.output) != MediaKind::kVideo)) {
      throw UsageError("--segment takes a video file and writes one (.mov, .mkv, .mxf, ...)");
    }
    if (options_.fieldOrder && to.kind != InputKind::kVideo) {
      const std::string name = options_.input.empty() ? "the test frame"
                               : options_.input == "-" ? "standard input"
                                                       : options_.input;
      throw UsageError("--field-order applies to a video file read through FFmpeg, not to " +
                       (to.kind == InputKind::kY4m ? "the YUV4MPEG2 stream " + name +
                                                         " written as YUV4MPEG2"
                                                   : name));
    }
    // A numbered sequence is many files, each written whole on its own.
    to.sequence = to.kind == InputKind::kVideo && !to.output.empty() &&
                  OutputKindOf(to.output) == MediaKind::kImageSequence;
    RefuseClashingFiles({"the input", options_.input},
                        {{"the output", to.output},
                         {"the scope picture", to.scope},
                         {"the highlight picture", options_.quality.highlightPath},
                         {"the comparison picture", options_.quality.comparePath}});
    return to;
  }

  void StartQualityControl(EffectSession& session, const Destinations& to) {
    threads_ = options_.threads > 0
                   ? options_.threads
                   : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // One slot more than the workers: pictures made again on the writer's thread.
    tallies_.resize(static_cast<size_t>(threads_) + 1);
    session_ = &session;
    quality_.emplace(SettingsOf(session, options_.quality, matrixUsed_), options_.quality,
                     QualityControl::Pictures{to.scope, options_.quality.highlightPath,
                                              options_.quality.comparePath},
                     !options_.quality.check);
    // Nothing asks for the figures of a long run: leave them out.
    if (options_.quality.target && !options_.quality.check) {
      stage_.emplace(*options_.quality.target, quality_->settings());
    }
    measuring_ = options_.report != ReportStyle::kNone || ExitFollowsVerdict(options_.quality) ||
                 !to.scope.empty() ||
                 !options_.quality.highlightPath.empty() || !options_.quality.comparePath.empty();
  }

  void Render(InputKind kind, OutputFile* output, OutputSequence* pictures) {
    switch (kind) {
      case InputKind::kTestFrame:
      case InputKind::kImage:
        RenderImage(kind, output);
        break;
      case InputKind::kY4m:
        RenderY4m(output);
        break;
      case InputKind::kRaw:
        RenderRaw(output);
        break;
      case InputKind::kVideo:
        RenderVideo(output, pictures);
        break;
    }
  }

  void FillReport(EffectSession& session, const std::vector<SettableParameter>& parameters) {
    report_.settings = quality_->settings();
    report_.parameters = ParameterValues(session, parameters);
    report_.axisName = AxisName(session);
    report_.checkOnly = options_.quality.check;
    report_.target = options_.quality.target;
    report_.width = width_;
    report_.height = height_;
    report_.renderedFormat = options_.quality.check ? "none" : FormatName(renderedFormat_);
    report_.frames = quality_->Finish();
    report_.fieldPairing = pairedByField_;
  }

  // The report, once every file is in place (`kept` says which): a report
  // cut short must not say the run stopped. `outputName`: the output to name
  // in the text report, if it was written as a file.
  void PrintReport(std::FILE* stream, const std::string& outputName,
                   const std::vector<std::string>& written, const std::string& kept) {
    SetClosedOutputNote("videolimiter: the report's reader closed before its end" + kept + "\n");
    errno = 0;
    switch (options_.report) {
      case ReportStyle::kText:
        std::fputs(report_.Text().c_str(), stream);
        if (!outputName.empty()) {
          std::fprintf(stream, "wrote %s\n", outputName.c_str());
        }
        for (const std::string& name : written) {
          std::fprintf(stream, "wrote %s\n", name.c_str());
        }
        break;
      case ReportStyle::kJson:
        std::fputs(report_.Json().c_str(), stream);
        break;
      case ReportStyle::kCsv:
        std::fputs(report_.Csv().c_str(), stream);
        break;
      case ReportStyle::kNone:
        break;
    }
    if (std::fflush(stream) != 0 || std::ferror(stream) != 0) {
      throw ToolError(std::string("cannot write the report to ") +
                      (stream == stdout ? "standard output" : "standard error") + ": " +
                      std::strerror(errno != 0 ? errno : EIO) + kept);
    }
  }

  // Brings the frame into the layout the effect renders in and renders it.
  void Render(WorkItem& item) {
    if (options_.format && item.input.format != *options_.format) {
      item.input = ConvertFrame(item.input, *options_.format);
    }
    item.output = MakeFrame(item.input.format, item.input.width, item.input.height);
    session_->Render(item.input, item.output);
    NoteFrame(item.input.format, item.input.width, item.input.height);
  }

  void NoteFrame(uint32_t format, int32_t width, int32_t height) {
    const std::lock_guard lock(frameMutex_);
    renderedFormat_ = format;
    width_ = width;
    height_ = height;
  }

  FrameRecord Record(int64_t index, double rate) const {
    FrameRecord record;
    record.index = index;
    if (rate > 0.0) {
      record.time = static_cast<double>(index) / rate;
    }
    return record;
  }

  void RenderImage(InputKind kind, OutputFile* output) {
    ImageFileInfo info;
    Frame frame;
    if (kind == InputKind::kTestFrame) {
      frame = MakeTestFrame();
      info.channels = 3;
      info.depth = SampleDepth::kUint8;
      report_.input = {"the built-in test frame", "RGB 8-bit"};
    } else {
      ImageFile file = ReadImageFile(options_.input);
      frame = std::move(file.frame);
      info = file.info;
      report_.input = {options_.input, ImageDescription(options_.input, info)};
    }
    const PictureSamples inputSamples(frame, info.bitsPerSample);
    if (options_.depth) {
      info.depth = *options_.depth;
      info.bitsPerSample = 0;
    }
    if (!report_.output.name.empty()) {
      report_.output.format = ImageDescription(report_.output.name, info);
    }
    quality_->SetNames(report_.input.name, report_.output.name.empty() ? "output" : report_.output.name);
    NoteFrame(frame.format, frame.width, frame.height);
    if (options_.quality.check) {
      quality_->Measure(Record(0, 0.0), inputSamples, nullptr);
      frames_ = 1;
      return;
    }
    bool read = false;
    FrameStages stages;
    stages.read = [&](WorkItem& item) {
      if (read) {
        return false;
      }
      read = true;
      item.input = frame;
      return true;
    };
    stages.process = [&](WorkItem& item, int) { Render(item); };
    stages.write = [&](WorkItem& item) {
      FrameRecord record = Record(0, 0.0);
      record.changedPixels =
          CountChangedPixels(item.input.pixels.data(), item.output.pixels.data(),
                             static_cast<size_t>(item.input.width) * item.input.height,
                             BytesPerPixel(item.input.format));
      if (stage_) {
        // Judged as the file will keep it: its layout, half samples rounded.
        const bool narrow = info.depth == SampleDepth::kUint16 && info.bitsPerSample > 8 &&
                            info.bitsPerSample < 16;
        const int bits = info.depth == SampleDepth::kHalf ? 16 : narrow ? info.bitsPerSample : 0;
        record.gamutPixels = stage_->Apply(item.output, {HostFormatForDepth(info.depth), bits});
      }
      if (output != nullptr) {
        WriteImageFile(output->name(), output->path(), item.output, info);
      }
      if (output != nullptr && !output->isStream()) {
        // Measured as written: the file read back.
        const ImageFile written = ReadWrittenImageFile(output->name(), output->path());
        const PictureSamples samples(written.frame, written.info.bitsPerSample);
        quality_->Measure(record, inputSamples, &samples);
      } else {
        // Nothing to read back: measured as written, at the output's depth.
        const Frame stored = ConvertFrame(item.output, HostFormatForDepth(info.depth));
        const PictureSamples samples(stored);
        quality_->Measure(record, inputSamples, &samples);
      }
    };
    frames_ = RunFrames(stages, 1);
  }

  void RenderY4m(OutputFile* output) {
    InputStream input(options_.input);
    Y4mReader reader(input.get(), input.name());
    const Y4mStreamInfo info = reader.info();
    if (options_.format) {
      throw UsageError("--format does not apply to a YUV4MPEG2 stream: its samples are rendered "
                       "in a layout of their own depth");
    }
    const double rate = Y4mFrameRate(info.headerLine);
    report_.input = {input.name(), Y4mDescription(info)};
    if (!report_.output.name.empty()) {
      report_.output.format = report_.input.format;
    }
    quality_->SetNames(input.name(), report_.output.name.empty() ? "output" : report_.output.name);
    std::optional<Y4mWriter> writer;
    if (output != nullptr) {
      writer.emplace(output->stream(), output->displayName(), info);
    }
    ProgressLine progress(::isatty(2) != 0);
    FrameStages stages;
    // Frames are limited and measured where they were read, 8-bit samples as
    // bytes: nothing is widened to 16 bits and narrowed back. Each band of a
    // frame's rows is measured as read just before it is limited in place, and
    // as written just after unless the target's stage follows on the whole
    // frame; the frame's figures are its bands' merged. Only a picture of a
    // frame needs its input whole: then a frame keeps a copy of it (item.kept)
    // while it is limited, and is measured whole. Only checking, a frame's
    // bands are measured as read and nothing else, unless a picture of it is
    // drawn.
    const bool check = options_.quality.check;
    const bool keepsInput = measuring_ && !check && quality_->DrawsPictures();
    const bool inBands = check ? !quality_->DrawsPictures() : measuring_ && !keepsInput;
    const bool outputInBands = inBands && !check && !stage_;
    // A frame splits into bands of whole chroma rows that workers limit side
    // by side (the limiter works pixel by pixel, a chroma sample by the rows
    // it covers; the split view's line alone depends on the whole frame's
    // height). One worker takes a measured frame band after band as well,
    // each band measured while its rows are in the cache.
    const bool splits =
        check ? inBands : session_->parameter(kParamShowSplitView).valueArea.checkbox.value == 0;
    const int maxParts = splits ? std::max(1, info.height / kRowsPerPart) : 1;
    const int32_t group = int32_t{1} << info.chromaShiftY;
    const int32_t groups = (info.height + group - 1) / group;
    stages.read = [&](WorkItem& item) {
      if (!reader.ReadFrame(item.parameters, item.bytes)) {
        return false;
      }
      if (keepsInput) {
        item.kept.resize(item.bytes.size());
      }
      if (inBands) {
        if (!item.partRecords) {
          item.partRecords = std::make_shared<BandFigures>();
        }
        BandFigures& bands = BandsOf(item);
        bands.samples.emplace(Y4mFramePlanes(info, item.bytes), streamMatrix_);
        bands.input.assign(static_cast<size_t>(maxParts), PictureFigures{});
        bands.output.assign(static_cast<size_t>(maxParts), PictureFigures{});
      }
      return true;
    };
    // Band `part` of `parts` of a frame limited in place (and measured before
    // and after when the bands are); the pixels changed.
    auto limitRows = [&](WorkItem& item, int part, int parts, int worker) {
      const int32_t first = groups * part / parts * group;
      const int32_t end = std::min(groups * (part + 1) / parts * group, info.height);
      const PictureBytes rows = RowsOf(Y4mFramePlanes(info, item.bytes), first, end - first);
      if (keepsInput) {
        const PictureBytes kept = RowsOf(Y4mFramePlanes(info, item.kept), first, end - first);
        for (int p = 0; p < 4; ++p) {
          if (rows.planes[p] != nullptr) {
            std::memcpy(kept.planes[p], rows.planes[p],
                        rows.rowBytes[p] * static_cast<size_t>(rows.shape.planeHeight(p)));
          }
        }
      }
      const auto at = static_cast<size_t>(part);
      if (inBands) {
        BandFigures& bands = BandsOf(item);
        bands.input[at] =
            MeasurePictureRows(*bands.samples, first, end - first, quality_->settings());
      }
      if (first == 0) {
        NoteFrame(check ? 0 : RenderFormatOf(rows.shape), info.width, info.height);
      }
      if (check) {
        return uint64_t{0};
      }
      const uint64_t changed = LimitPictureInPlace(
          *session_, rows, tallies_[static_cast<size_t>(worker)].limitScratch);
      if (outputInBands) {
        // A band the limiter left as it was is measured as it was read.
        BandFigures& bands = BandsOf(item);
        bands.output[at] =
            changed == 0
                ? bands.input[at]
                : MeasurePictureRows(*bands.samples, first, end - first, quality_->settings());
      }
      return changed;
    };
    auto measure = [&](WorkItem& item, uint64_t changed, int worker) {
      FrameRecord record = Record(item.number, rate);
      if (stage_ && !check) {
        record.gamutPixels = Stage(Y4mFramePlanes(info, item.bytes), streamMatrix_,
                                   ChromaSiting::kFrame, {}, worker);
      }
      if (!inBands) {
        const PictureSamples out(Y4mFramePlanes(info, item.bytes), streamMatrix_);
        if (check) {
          quality_->Measure(std::move(record), out, nullptr);
          return;
        }
        record.changedPixels = changed;
        const PictureSamples in(Y4mFramePlanes(info, item.kept), streamMatrix_);
        quality_->Measure(std::move(record), in, &out);
        return;
      }
      record.changedPixels = changed;
      const BandFigures& bands = BandsOf(item);
      for (const PictureFigures& band : bands.input) {
        record.input.Merge(band);
      }
      if (outputInBands) {
        for (const PictureFigures& band : bands.output) {
          record.output.Merge(band);
        }
      } else if (!check) {
        // The target's stage went over the whole frame after its bands: the
        // frame's samples (the bands' view of them) measured as they are now.
        record.output = MeasurePicture(*bands.samples, quality_->settings());
      }
      quality_->AddMeasured(std::move(record));
    };
    stages.process = [&](WorkItem& item, int worker) {
      if (check && !inBands) {
        NoteFrame(0, info.width, info.height);
        measure(item, 0, worker);
        return;
      }
      const int parts = inBands ? maxParts : 1;
      uint64_t changed = 0;
      for (int part = 0; part < parts; ++part) {
        changed += limitRows(item, part, parts, worker);
      }
      if (measuring_ || check) {
        measure(item, changed, worker);
      }
    };
    if (splits) {
      // Workers share a frame's bands, and the worker that finishes its last
      // band completes its record.
      stages.maxParts = maxParts;
      stages.processPart = [&](WorkItem& item, int part, int parts, int worker) {
        item.partCounts[static_cast<size_t>(part)] = limitRows(item, part, parts, worker);
      };
      if (measuring_ || check) {
        stages.afterParts = [&](WorkItem& item, int worker) {
          uint64_t changed = 0;
          for (const uint64_t count : item.partCounts) {
            changed += count;
          }
          measure(item, changed, worker);
        };
        // Merging the bands' figures is next to nothing. Measuring a frame
        // whole (and the target's stage) is about a third of its work: frames
        // for a third of the workers to do that side by side.
        stages.afterPartsFrames = inBands && !stage_ ? 0 : threads_ / 3;
      }
    }
    stages.write = [&](WorkItem& item) {
      if (writer) {
        writer->WriteFrame(item.parameters, item.bytes);
      }
    };
    stages.progress = [&](int64_t done) { progress.Update(done); };
    stages.writeApart = true;  // reading and writing are both copies of the frames' bytes
    // A frame waits as its planes (twice when its input is kept, with its
    // bands' figures and a luma code table when measured in bands); a worker
    // holds the module's bands and the figures' rows.
    stages.frameBytes =
        info.frameBytes() * (keepsInput ? 2 : 1) +
        (inBands ? (sizeof(float) << info.bitDepth) + 2 * static_cast<size_t>(maxParts) *
                                                         sizeof(PictureFigures)
                 : 0);
    stages.workerBytes = 2 * kBandBytes + static_cast<size_t>(info.width) * 64;
    stages.memoryBudget = options_.memoryBudget;
    frames_ = RunFrames(stages, threads_);
    progress.Finish();
    if (frames_ == 0) {
      throw ToolError(input.name() + " holds no frame");
    }
  }

  // A video file: `output` a single file, or `sequence` numbered pictures
  // written frame by frame; neither when only the report is wanted.
  void RenderVideo(OutputFile* output, OutputSequence* sequence) {
    const bool check = options_.quality.check;
    // Measuring costs as much as limiting: only when a report, a verdict or a
    // picture needs it.
    const QualityOptions& quality = options_.quality;
    const bool measure = options_.report != ReportStyle::kNone || ExitFollowsVerdict(quality) ||
                         !options_.scopePath.empty() || !quality.highlightPath.empty() ||
                         !quality.comparePath.empty();
    VideoFileJob job;
    job.input = options_.input;
    job.encoder = options_.encoder;
    job.frames = options_.frames;
    job.matrix = options_.matrix;
    job.matrixGiven = options_.matrixGiven;
    job.hdr = hdr_;
    job.fieldOrder = options_.fieldOrder;
    job.skipBadFrames = options_.skipBadFrames;
    job.segment = options_.segmentCommand == SegmentCommand::kSegment;
    job.showProgress = ShowProgress(options_.progress);
    job.memoryBudget = options_.memoryBudget;
    if (!check && output != nullptr) {
      job.outputName = output->name();
      job.writePath = output->path();
    } else if (!check && sequence != nullptr) {
      job.outputName = sequence->pattern();
      job.writePath = sequence->writePattern();
    }
    job.threads = threads_;
    bool decodedAgain = false;
    job.opened = [&](const VideoFileFacts& facts) {
      report_.input = {options_.input, facts.input};
      if (!report_.output.name.empty()) {
        report_.output.format = facts.output;
      }
      decodedAgain = facts.decodedAgain;
      quality_->SetMatrix(facts.matrix);
      if (decodedAgain) {
        report_.output.format += ", lossy: measured decoded again";
      }
      quality_->SetNames(options_.input,
                         report_.output.name.empty() ? "output" : report_.output.name);
    };
    job.limit = [&](const PlanarPicture& picture, const VideoPictureFacts& facts,
                    int worker) -> const PlanarPicture* {
      WorkerTally& tally = tallies_[static_cast<size_t>(worker)];
      FrameRecord record;
      record.index = facts.frame;
      record.time = facts.time;
      record.timecode = facts.timecode;
      const ChromaSiting siting = SitingOf(facts, picture);
      const PictureSamples in(picture, facts.matrix, siting);
      if (check) {
        NoteFrame(0, picture.width, picture.height);
        quality_->Measure(std::move(record), in, nullptr);
        return nullptr;
      }
      const uint64_t changed = LimitInto(picture, siting, tally);
      NoteFrame(RenderFormatOf(picture), picture.width, picture.height);
      if (stage_) {
        record.gamutPixels =
            Stage(BytesOf(tally.outputPicture), facts.matrix, siting, facts.pullIn, worker);
      }
      if (!measure) {
        return &tally.outputPicture;
      }
      record.changedPixels = changed;
      if (decodedAgain) {
        // The output is measured once the written file decodes again.
        quality_->MeasureInput(std::move(record), in, facts.matrix, siting);
        return &tally.outputPicture;
      }
      // Measured as handed to a lossless encoder: the stream's own samples.
      const PictureSamples out(tally.outputPicture, facts.matrix, siting);
      quality_->Measure(std::move(record), in, &out);
      return &tally.outputPicture;
    };
    if (!check) {
      // Where no conversion is needed: the encoder's frame limited in place,
      // and the input measured (the output once it decodes again).
      job.limitInPlace = [&](const PictureBytes& samples, const PictureBytes* picture,
                             const VideoPictureFacts& facts, int worker) {
        WorkerTally& tally = tallies_[static_cast<size_t>(worker)];
        const ChromaSiting siting = SitingOf(facts, samples.shape);
        // The input taken first: it may be the very samples limited here.
        std::optional<QualityControl::TakenInput> input;
        if (picture != nullptr) {
          input = quality_->TakeInput(PictureSamples(*picture, facts.matrix, siting), facts.matrix,
                                      siting);
        }
        const uint64_t changed =
            siting == ChromaSiting::kField
                ? LimitFieldsInPlace(*session_, samples, tally.limitScratch)
                : LimitPictureInPlace(*session_, samples, tally.limitScratch);
        NoteFrame(RenderFormatOf(samples.shape), samples.shape.width, samples.shape.height);
        const uint64_t gamut =
            stage_ ? Stage(samples, facts.matrix, siting, facts.pullIn, worker) : 0;
        if (!input) {
          return;
        }
        FrameRecord record;
        record.gamutPixels = gamut;
        record.index = facts.frame;
        record.time = facts.time;
        record.timecode = facts.timecode;
        record.changedPixels = changed;
        quality_->MeasureInput(std::move(record), std::move(*input));
      };
      job.inputPictureWanted = measure;
      job.limitedPictureWanted = measure;
    }
    if (measure && !check) {
      job.decodedAgain = [&](const VideoPictureFacts& facts, const PictureBytes& decoded) {
        quality_->MeasureOutput(facts.frame, decoded);
      };
      job.decodeAgainOnlyWhenLossy = true;
    }
    if (stage_ && !check && (output != nullptr || sequence != nullptr)) {
      // Each picture judged as written against the target; one that fails
      // for what the encoder added is made again with the target's windows
      // pulled in, and encoded again.
      job.judge = [&](const VideoPictureFacts& facts, const PictureBytes& written) {
        return stage_->Judge(written, facts.matrix);
      };
      job.firstPullIn = stage_->FirstPullIn();
      job.remake = [&](const PlanarPicture& picture, const VideoPictureFacts& facts,
                       const std::vector<double>& pullIn, int, int worker) -> const PlanarPicture* {
        WorkerTally& tally = tallies_[static_cast<size_t>(worker)];
        const ChromaSiting siting = SitingOf(facts, picture);
        LimitInto(picture, siting, tally);
        quality_->NoteGamutPixels(
            facts.frame, Stage(BytesOf(tally.outputPicture), facts.matrix, siting, pullIn, worker));
        return &tally.outputPicture;
      };
      job.retried = [&](const RetriedPicture& picture) {
        quality_->NoteEncodeTries(picture.facts.frame, 1 + picture.tries);
      };
    }
    job.gap = [&](const FrameGap& gap) { report_.missing.push_back(gap); };
    frames_ = RunVideoFile(job);
  }

  // `picture` limited into the tally's output picture, field by field where
  // its chroma is sited by field: the pixels changed.
  uint64_t LimitInto(const PlanarPicture& picture, ChromaSiting siting, WorkerTally& tally) {
    return siting == ChromaSiting::kField
               ? LimitFields(*session_, picture, tally.outputPicture, tally.limitScratch)
               : LimitPicture(*session_, picture, tally.outputPicture, tally.limitScratch);
  }

  // The target's stage on a limited picture (on each field of one paired by
  // field), its windows pulled in by `pullIn`: the pixels it changed.
  uint64_t Stage(const PictureBytes& picture, YCbCrMatrix matrix, ChromaSiting siting,
                 const std::vector<double>& pullIn, int worker) {
    GamutScratch& scratch = tallies_[static_cast<size_t>(worker)].gamutScratch;
    if (siting != ChromaSiting::kField) {
      return stage_->Apply(picture, matrix, pullIn, scratch);
    }
    return stage_->Apply(FieldOf(picture, 0), matrix, pullIn, scratch) +
           stage_->Apply(FieldOf(picture, 1), matrix, pullIn, scratch);
  }

  // Interlaced pictures whose chroma is sited by field pair by field; the
  // report says so once any did.
  ChromaSiting SitingOf(const VideoPictureFacts& facts, const PictureShape& shape) {
    if (!IsInterlaced(facts.fieldOrder) || !PairsByField(shape)) {
      return ChromaSiting::kFrame;
    }
    pairedByField_ = true;
    return ChromaSiting::kField;
  }

  void RenderRaw(OutputFile* output) {
    InputStream input(options_.input);
    RawFrameReader reader(input.get(), input.name(), *options_.rawFormat, options_.rawWidth,
                          options_.rawHeight);
    const std::string outputName = output != nullptr ? output->displayName() : "";
    const std::string format = "raw \"" + FormatName(*options_.rawFormat) + "\" frames";
    report_.input = {input.name(), format};
    if (!report_.output.name.empty()) {
      report_.output.format = format;
    }
    quality_->SetNames(input.name(), outputName.empty() ? "output" : outputName);
    ProgressLine progress(::isatty(2) != 0);
    FrameStages stages;
    stages.read = [&](WorkItem& item) { return reader.ReadFrame(item.input); };
    stages.process = [&](WorkItem& item, int) {
      FrameRecord record = Record(item.number, 0.0);
      if (options_.quality.check) {
        NoteFrame(0, item.input.width, item.input.height);
        quality_->Measure(std::move(record), PictureSamples(item.input), nullptr);
        item.input = Frame{};
        return;
      }
      std::optional<PictureSamples> in;
      if (measuring_) {
        in.emplace(item.input);
      }
      const Frame original = item.input;
      Render(item);
      item.output = ConvertFrame(item.output, *options_.rawFormat);
      record.changedPixels = CountChangedPixels(
          original.pixels.data(), item.output.pixels.data(),
          static_cast<size_t>(original.width) * original.height, BytesPerPixel(original.format));
      if (stage_) {
        record.gamutPixels = stage_->Apply(item.output, {*options_.rawFormat, 0});
      }
      if (measuring_) {
        const PictureSamples out(item.output);
        quality_->Measure(std::move(record), *in, &out);
      }
      item.input = Frame{};
    };
    stages.write = [&](WorkItem& item) {
      if (output != nullptr) {
        WriteRawFrame(output->stream(), outputName, item.output);
      }
    };
    stages.progress = [&](int64_t done) { progress.Update(done); };
    // A frame waits in its own layout; a worker holds copies and working pixels.
    const size_t rawBytes = FrameBytes(*options_.rawFormat, options_.rawWidth, options_.rawHeight);
    stages.frameBytes = rawBytes;
    stages.workerBytes = 3 * rawBytes + static_cast<size_t>(options_.rawWidth) *
                                            static_cast<size_t>(options_.rawHeight) * 32;
    stages.memoryBudget = options_.memoryBudget;
    frames_ = RunFrames(stages, threads_);
    progress.Finish();
  }

  const ToolOptions& options_;
  EffectSession* session_ = nullptr;
  std::optional<QualityControl> quality_;
  bool measuring_ = true;
  bool hdr_ = false;  // PQ or HLG material, by its tag or --transfer
  YCbCrMatrix streamMatrix_ = YCbCrMatrix::kRec601;  // a Y4M stream's
  // The matrix the figures are made with (a frame in a host layout goes
  // through the converter's Rec. 601), until a video file tells its own.
  YCbCrMatrix matrixUsed_ = YCbCrMatrix::kRec601;
  QualityReport report_;
  int threads_ = 1;
  std::vector<WorkerTally> tallies_;
  std::optional<TargetStage> stage_;  // with --target, unless only checking
  std::mutex frameMutex_;
  uint32_t renderedFormat_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int64_t frames_ = 0;
  std::atomic<bool> pairedByField_{false};
};

}  // namespace

namespace {

// Messages from libraries may span lines; the program's own failure report is one.
void Complain(const char* message) {
  std::string line = message;
  for (char& c : line) {
    if (c == '\n' || c == '\r') {
      c = ' ';
    }
  }
  while (!line.empty() && line.back() == ' ') {
    line.pop_back();
  }
  std::fprintf(stderr, "videolimiter: %s\n", line.c_str());
}

}  // namespace

int RunVideoLimiter(const std::vector<std::string>& arguments) {
  RemoveTemporaryFilesOnSignals();
  try {
    const ToolOptions options = ParseCommandLine(arguments);
    if (options.help) {
      std::fputs(UsageText().c_str(), stdout);
      return kExitSuccess;
    }
    if (options.version) {
      PrintVersions(options.modulePath.empty() ? DefaultModulePath() : options.modulePath, stdout);
      return kExitSuccess;
    }
    if (options.segmentCommand != SegmentCommand::kNone &&
        options.segmentCommand != SegmentCommand::kSegment) {
      return RunSegmentCommand(options);
    }
    return Run(options).Execute();
  } catch (const ToolError& e) {
    Complain(e.what());
    return e.exitCode();
  } catch (const std::bad_alloc&) {
    Complain("out of memory");
    return kExitFailure;
  } catch (const std::exception& e) {
    Complain(e.what());
    return kExitFailure;
  }
}

}  // namespace vltool
