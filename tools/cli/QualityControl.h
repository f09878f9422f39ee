// The quality control of one run: every frame measured as read and as
// written, the records gathered from the worker threads, the pictures of the
// chosen frame (the worst by default, one per frame for a %04d name) drawn and
// written, and the report made.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/cli/ParameterAssignments.h"
#include "tools/cli/QualityOptions.h"
#include "tools/effect/EffectSession.h"
#include "tools/measure/QualityReport.h"
#include "tools/media/OutputFile.h"
#include "tools/media/OutputSequence.h"
#include "tools/pictures/PictureCanvas.h"

namespace vltool {

// The windows the session's current parameter values set, as the report and
// the scope show them.
LimitWindows WindowsOf(EffectSession& session);

// The settings a run judges by: the module's windows and axis as set, the
// options' delivery range, tolerance and rule.
QualitySettings SettingsOf(EffectSession& session, const QualityOptions& options,
                           YCbCrMatrix matrix);

// "Luma", "Smart Limit", ...: the reduction axis as set.
std::string AxisName(EffectSession& session);

// Every settable parameter with its current value, as the report lists them.
std::vector<std::pair<std::string, std::string>> ParameterValues(
    EffectSession& session, const std::vector<SettableParameter>& parameters);

// "frame-%04d.png", 12 -> "frame-0012.png"; a name without a frame number as it is.
std::string NumberedName(const std::string& pattern, int64_t frame);
bool HasFrameNumber(const std::string& pattern);

class QualityControl {
 public:
  struct Pictures {
    std::string scope;
    std::string highlight;
    std::string compare;
  };
  // `limiting`: the run writes an output whose frames are measured too.
  QualityControl(const QualitySettings& settings, const QualityOptions& options, Pictures pictures,
                 bool limiting);
  QualityControl(const QualityControl&) = delete;
  QualityControl& operator=(const QualityControl&) = delete;

  const QualitySettings& settings() const { return settings_; }
  // The matrix the figures are made with, once a video file tells it; before
  // the first frame.
  void SetMatrix(YCbCrMatrix matrix) { settings_.matrix = matrix; }
  // The titles the pictures carry, e.g. "Input: clip.y4m".
  void SetNames(const std::string& input, const std::string& output);

  // On any thread, once per frame: `record` carries the index, time, timecode
  // and changed pixels; `output` is null when only checking.
  void Measure(FrameRecord record, const PictureSamples& input, const PictureSamples* output);

  // On any thread, once per frame, for a frame whose figures were taken as it
  // was limited (a stream's, band by band): `record` carries them as Measure
  // would have. Only where no picture is drawn, which needs the samples.
  void AddMeasured(FrameRecord record);
  // A scope, highlight or comparison picture of the chosen frames is drawn.
  bool DrawsPictures() const;

  // A lossy output in two steps. On any thread, when the frame is limited:
  // the input, with the matrix and chroma siting its output is read in.
  void MeasureInput(FrameRecord record, const PictureSamples& input, YCbCrMatrix matrix,
                    ChromaSiting siting = ChromaSiting::kFrame);
  // The same where the input's samples are limited in place once read: on
  // that thread, first what the report takes of the input (its figures, and
  // a copy when pictures are drawn), then, limited, the record.
  struct TakenInput {
    PictureFigures figures;
    YCbCrMatrix matrix = YCbCrMatrix::kRec601;
    ChromaSiting siting = ChromaSiting::kFrame;
    std::optional<PictureSamples> kept;  // only for the pictures
  };
  TakenInput TakeInput(const PictureSamples& input, YCbCrMatrix matrix,
                       ChromaSiting siting = ChromaSiting::kFrame) const;
  void MeasureInput(FrameRecord record, TakenInput input);
  // On any thread, after MeasureInput of the same frame: its output, as the
  // written file decodes again.
  void MeasureOutput(int64_t frame, const PictureBytes& output);

  // On any thread, before Finish, for a frame whose record has gone to
  // Measure or MeasureInput: the pixels the gamut stage changed in it and the
  // times it was encoded, when a picture made again learns them later. The
  // record's own values stand for a frame never noted.
  void NoteGamutPixels(int64_t frame, uint64_t pixels);
  void NoteEncodeTries(int64_t frame, int64_t tries);

  // After the last frame: the records in order and the pictures drawn into
  // their temporary files.
  std::vector<FrameRecord> Finish();
  // The pictures take their names; the names written, for the report.
  std::vector<std::string> Commit();

 private:
  struct Kept {
    FrameRecord record;
    std::optional<PictureSamples> input;
    std::optional<PictureSamples> output;
  };
  struct Pending {
    FrameRecord record;
    YCbCrMatrix matrix = YCbCrMatrix::kRec601;
    ChromaSiting siting = ChromaSiting::kFrame;
    std::optional<PictureSamples> input;  // only for the pictures
  };
  // Judges a frame whose figures are taken and keeps what its pictures need.
  void Complete(FrameRecord record, const PictureSamples* input, const PictureSamples* output);
  bool PerFrame() const;
  void Draw(const FrameRecord& record, const PictureSamples& input, const PictureSamples* output);
  void WritePicture(const std::string& pattern, int64_t frame, const PictureCanvas& canvas);

  QualitySettings settings_;
  QualityOptions options_;
  Pictures pictures_;
  bool limiting_;
  std::string inputName_ = "input";
  std::string outputName_ = "output";
  FrameRecords records_;
  std::mutex pendingMutex_;
  std::map<int64_t, Pending> pending_;
  struct Notes {
    std::optional<uint64_t> gamutPixels;
    std::optional<int64_t> encodeTries;
  };
  std::mutex notesMutex_;
  std::map<int64_t, Notes> notes_;
  std::mutex keptMutex_;
  std::optional<Kept> kept_;
  std::mutex filesMutex_;
  std::vector<std::unique_ptr<OutputFile>> files_;
  std::map<std::string, std::unique_ptr<OutputSequence>> sequences_;  // pictures per frame
  std::vector<std::string> perFrame_;                                 // and their names
};

}  // namespace vltool
