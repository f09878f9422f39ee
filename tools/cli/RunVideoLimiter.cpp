#include "tools/cli/RunVideoLimiter.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include "tools/cli/CommandLine.h"
#include "tools/effect/EffectSession.h"
#include "tools/effect/FramePipeline.h"
#include "tools/effect/LimitPicture.h"
#include "tools/media/ImageFiles.h"
#include "tools/measure/LegalityReport.h"
#include "tools/effect/ModuleLocation.h"
#include "tools/media/FileIdentity.h"
#include "tools/media/OutputFile.h"
#include "tools/media/TemporaryFiles.h"
#include "tools/cli/ParameterAssignments.h"
#include "tools/media/RawFrames.h"
#include "tools/pictures/ScopePicture.h"
#include "tools/pictures/TestFrame.h"
#include "tools/effect/ToolError.h"
#include "tools/media/Y4mStream.h"

namespace vltool {

namespace {

constexpr char kDefaultOutput[] = "videolimiter-default.png";
constexpr char kDefaultScope[] = "videolimiter-default-scope.png";

enum class InputKind { kTestFrame, kImage, kY4m, kRaw };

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
  char magic[9] = {};
  const size_t got = std::fread(magic, 1, sizeof magic, file);
  std::fclose(file);
  return got == sizeof magic && std::memcmp(magic, "YUV4MPEG2", sizeof magic) == 0
             ? InputKind::kY4m
             : InputKind::kImage;
}

// What each worker gathers; merged once the frames are done.
struct WorkerTally {
  LegalityTally input;
  LegalityTally output;
  uint64_t changed = 0;
  std::unique_ptr<ScopeTraces> inputTraces;
  std::unique_ptr<ScopeTraces> outputTraces;
  std::vector<WorkingPixel> inputScratch;  // conversions to the working layout, reused
  std::vector<WorkingPixel> outputScratch;
  LimitScratch limitScratch;  // pictures limited in their own format
  PlanarPicture inputPicture;
  PlanarPicture outputPicture;
};

class Run {
 public:
  explicit Run(const ToolOptions& options) : options_(options) {}

  void Execute() {
    const std::string modulePath =
        options_.modulePath.empty() ? DefaultModulePath() : options_.modulePath;
    EffectSession session(modulePath);
    const std::vector<SettableParameter> parameters = SettableParameters(session.definitions());
    if (options_.listParameters) {
      std::fputs(ParameterListing(parameters).c_str(), stdout);
      return;
    }
    for (const std::string& text : options_.assignments) {
      const ParameterAssignment assignment = ParseAssignment(text, parameters);
      ApplyAssignment(assignment, session.parameter(assignment.index));
    }
    session.UpdateParameterUi();

    const InputKind kind = KindOf(options_);
    std::string outputPath = options_.output;
    std::string scopePath = options_.scopePath;
    if (kind == InputKind::kTestFrame) {
      if (outputPath.empty()) {
        outputPath = kDefaultOutput;
      }
      if (scopePath.empty()) {
        scopePath = kDefaultScope;
      }
    }
    if ((kind == InputKind::kImage || kind == InputKind::kTestFrame) && outputPath == "-") {
      throw UsageError("an image output needs a file name");
    }
    RefuseClashingFiles({"the input", options_.input},
                        {{"the output", outputPath}, {"the scope picture", scopePath}});

    threads_ = options_.threads > 0
                   ? options_.threads
                   : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    tallies_.resize(static_cast<size_t>(threads_));
    if (!scopePath.empty()) {
      for (WorkerTally& t : tallies_) {
        t.inputTraces = std::make_unique<ScopeTraces>();
        t.outputTraces = std::make_unique<ScopeTraces>();
      }
    }
    windows_ = session.windows();
    scopePath_ = scopePath;
    session_ = &session;

    std::optional<OutputFile> output;
    if (!outputPath.empty()) {
      output.emplace(outputPath);
    }
    switch (kind) {
      case InputKind::kTestFrame:
      case InputKind::kImage:
        RenderImage(kind, output ? &*output : nullptr);
        break;
      case InputKind::kY4m:
        RenderY4m(output ? &*output : nullptr);
        break;
      case InputKind::kRaw:
        RenderRaw(output ? &*output : nullptr);
        break;
    }
    session.Close();

    LegalityReport report = MergedReport();
    std::optional<OutputFile> scope;
    if (!scopePath.empty()) {
      scope.emplace(scopePath);
      ScopeTraces in;
      ScopeTraces out;
      for (const WorkerTally& t : tallies_) {
        in.Merge(*t.inputTraces);
        out.Merge(*t.outputTraces);
      }
      const ScopeImage image = DrawScopes(in, out, windows_);
      WriteRgb8Image(scope->name(), scope->path(), image.width, image.height,
                     image.rgb.data());
    }
    // Everything is written; only now do the files take their names.
    if (output) {
      output->Commit();
    }
    if (scope) {
      scope->Commit();
    }

    std::FILE* reportStream = (output && output->isStdout()) ? stderr : stdout;
    if (options_.report == ReportStyle::kText) {
      std::fputs(report.Text().c_str(), reportStream);
      if (output && !output->isStdout()) {
        std::fprintf(reportStream, "wrote %s\n", outputPath.c_str());
      }
      if (scope) {
        std::fprintf(reportStream, "wrote %s\n", scopePath.c_str());
      }
    } else if (options_.report == ReportStyle::kJson) {
      std::fputs(report.Json().c_str(), reportStream);
    }
    std::fflush(reportStream);
  }

 private:
  // Brings the frame into the layout the effect renders in, renders and measures.
  void RenderAndMeasure(WorkItem& item, int worker) {
    if (options_.format && item.input.format != *options_.format) {
      item.input = ConvertFrame(item.input, *options_.format);
    }
    item.output = MakeFrame(item.input.format, item.input.width, item.input.height);
    session_->Render(item.input, item.output);

    NoteFrame(item.input.format, item.input.width, item.input.height);
    if (!Measuring()) {
      return;
    }

    WorkerTally& tally = tallies_[static_cast<size_t>(worker)];
    const size_t count = static_cast<size_t>(item.input.width) * item.input.height;
    const WorkingPixel* in = WorkingPixelsOf(item.input, tally.inputScratch);
    const WorkingPixel* out = WorkingPixelsOf(item.output, tally.outputScratch);
    tally.changed += CountChangedPixels(item.input.pixels.data(), item.output.pixels.data(), count,
                                        BytesPerPixel(item.input.format));
    Measure(tally, in, out, item.input.width, item.input.height);
  }

  // Limits a picture in its own format (into the worker's outputPicture) and
  // measures it as written: each luma sample with its covering chroma sample.
  void LimitAndMeasure(const PlanarPicture& picture, int worker) {
    WorkerTally& tally = tallies_[static_cast<size_t>(worker)];
    LimitPicture(*session_, picture, tally.outputPicture, tally.limitScratch);
    NoteFrame(RenderFormatOf(picture), picture.width, picture.height);
    if (!Measuring()) {
      return;
    }
    PictureToWorkingPixels(picture, tally.inputScratch);
    PictureToWorkingPixels(tally.outputPicture, tally.outputScratch);
    tally.changed += CountChangedPicturePixels(picture, tally.outputPicture);
    Measure(tally, tally.inputScratch.data(), tally.outputScratch.data(), picture.width,
            picture.height);
  }

  bool Measuring() const { return options_.report != ReportStyle::kNone || !scopePath_.empty(); }

  void Measure(WorkerTally& tally, const WorkingPixel* in, const WorkingPixel* out, int32_t width,
               int32_t height) {
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    tally.input.Add(in, count, windows_);
    tally.output.Add(out, count, windows_);
    if (tally.inputTraces) {
      tally.inputTraces->Add(in, width, height);
      tally.outputTraces->Add(out, width, height);
    }
  }

  void NoteFrame(uint32_t format, int32_t width, int32_t height) {
    const std::lock_guard lock(frameMutex_);
    renderedFormat_ = format;
    width_ = width;
    height_ = height;
  }

  void RenderImage(InputKind kind, OutputFile* output) {
    ImageFileInfo info;
    Frame frame;
    if (kind == InputKind::kTestFrame) {
      frame = MakeTestFrame();
      info.channels = 3;
      info.depth = SampleDepth::kUint8;
    } else {
      ImageFile file = ReadImageFile(options_.input);
      frame = std::move(file.frame);
      info = file.info;
    }
    if (options_.depth) {
      info.depth = *options_.depth;
      info.bitsPerSample = 0;
    }
    bool read = false;
    FrameStages stages;
    stages.read = [&](WorkItem& item) {
      if (read) {
        return false;
      }
      read = true;
      item.input = std::move(frame);
      return true;
    };
    stages.process = [&](WorkItem& item, int worker) { RenderAndMeasure(item, worker); };
    stages.write = [&](WorkItem& item) {
      if (output != nullptr) {
        WriteImageFile(output->name(), output->path(), item.output, info);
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
    std::optional<Y4mWriter> writer;
    if (output != nullptr) {
      writer.emplace(output->stream(), output->displayName(), info);
    }
    ProgressLine progress(::isatty(2) != 0);
    FrameStages stages;
    stages.read = [&](WorkItem& item) { return reader.ReadFrame(item.parameters, item.bytes); };
    stages.process = [&](WorkItem& item, int worker) {
      PlanarPicture& picture = tallies_[static_cast<size_t>(worker)].inputPicture;
      Y4mPlanesToPicture(info, item.bytes, picture);
      LimitAndMeasure(picture, worker);
      if (writer) {
        PictureToY4mPlanes(info, tallies_[static_cast<size_t>(worker)].outputPicture, item.bytes);
      }
    };
    stages.write = [&](WorkItem& item) {
      if (writer) {
        writer->WriteFrame(item.parameters, item.bytes);
      }
    };
    stages.progress = [&](int64_t done) { progress.Update(done); };
    frames_ = RunFrames(stages, threads_);
    progress.Finish();
    if (frames_ == 0) {
      throw ToolError(input.name() + " holds no frame");
    }
  }

  void RenderRaw(OutputFile* output) {
    InputStream input(options_.input);
    RawFrameReader reader(input.get(), input.name(), *options_.rawFormat, options_.rawWidth,
                          options_.rawHeight);
    const std::string outputName = output != nullptr ? output->displayName() : "";
    ProgressLine progress(::isatty(2) != 0);
    FrameStages stages;
    stages.read = [&](WorkItem& item) { return reader.ReadFrame(item.input); };
    stages.process = [&](WorkItem& item, int worker) {
      RenderAndMeasure(item, worker);
      item.output = ConvertFrame(item.output, *options_.rawFormat);
      item.input = Frame{};
    };
    stages.write = [&](WorkItem& item) {
      if (output != nullptr) {
        WriteRawFrame(output->stream(), outputName, item.output);
      }
    };
    stages.progress = [&](int64_t done) { progress.Update(done); };
    frames_ = RunFrames(stages, threads_);
    progress.Finish();
  }

  LegalityReport MergedReport() const {
    LegalityReport report;
    report.windows = windows_;
    report.frames = frames_;
    report.width = width_;
    report.height = height_;
    report.format = FormatName(renderedFormat_);
    for (const WorkerTally& t : tallies_) {
      report.input.Merge(t.input);
      report.output.Merge(t.output);
      report.changedPixels += t.changed;
    }
    return report;
  }

  const ToolOptions& options_;
  EffectSession* session_ = nullptr;
  LimitWindows windows_;
  std::string scopePath_;
  int threads_ = 1;
  std::vector<WorkerTally> tallies_;
  std::mutex frameMutex_;
  uint32_t renderedFormat_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int64_t frames_ = 0;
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
    Run(options).Execute();
    return kExitSuccess;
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
