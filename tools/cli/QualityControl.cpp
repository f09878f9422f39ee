/*
 * Measures frames before and after limiting, judges them, and writes the scope, highlight and
 * compare pictures. A frame arrives with its samples (Measure), already measured (AddMeasured), or
 * in two halves: MeasureInput parks the input side under its frame number until MeasureOutput
 * brings the output. Each way ends in Complete, which judges the record, draws the frame or keeps
 * it as the candidate for a single picture, and stores the record. Finish follows the last frame,
 * joins the notes and draws the kept picture; Commit follows Finish, since that drawing may add a
 * file.
 */
#include "tools/cli/QualityControl.h"

#include <algorithm>
#include <cstdio>

#include "host/ParameterDefinition.h"
#include "limiter/ReductionChoices.h"
#include "tools/frame/ToolError.h"
#include "tools/media/ImageFiles.h"
#include "tools/pictures/ComparePicture.h"
#include "tools/pictures/HighlightPicture.h"
#include "tools/pictures/ScopePicture.h"

namespace vltool {

namespace {

// Where a frame number goes in a name: "%d" or "%0Nd"; npos when nowhere.
size_t FrameNumberAt(const std::string& pattern, size_t& length, int& width) {
  // A '%' that doesn't lead to a 'd' is passed over and the search goes on behind it. Digits are
  // read while the value so far is below 2, so the width can't exceed 19: "%05d" reads 0, 5 and
  // "%012d" reads 0, 1, 12. A plain "%d" gives width 0.
  for (size_t at = pattern.find('%'); at != std::string::npos; at = pattern.find('%', at + 1)) {
    size_t i = at + 1;
    int digits = 0;
    while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9' && digits < 2) {
      digits = digits * 10 + (pattern[i] - '0');
      ++i;
    }
    if (i < pattern.size() && pattern[i] == 'd') {
      length = i + 1 - at;
      width = digits;
      return at;
    }
  }
  return std::string::npos;
}

std::string FrameTitle(const std::string& side, const std::string& name,
                       const FrameRecord& record) {
  std::string title = side + ": " + name + ", frame " + std::to_string(record.index);
  const std::string time = record.timecode.empty() ? FormatTime(record.time) : record.timecode;
  if (time != "-") {
    title += " (" + time + ")";
  }
  return title;
}

}  // namespace

LimitWindows WindowsOf(EffectSession& session) {
  auto value = [&](int32_t index) {
    return static_cast<float>(session.parameter(index).valueArea.slider.value);
  };
  // The braces fill the windows by position, so each pair has to stay minimum first and the pairs
  // in the order of the struct's members.
  return {{value(kParamLumaMin), value(kParamLumaMax)},
          {value(kParamChromaMin), value(kParamChromaMax)},
          {value(kParamSignalMin), value(kParamSignalMax)}};
}

QualitySettings SettingsOf(EffectSession& session, const QualityOptions& options,
                           YCbCrMatrix matrix) {
  QualitySettings settings;
  // The windows and the axis come from the session's current values, so assignments have to be
  // applied before this runs.
  settings.windows = WindowsOf(session);
  settings.heldWindows = WindowsHeldByAxis(
      static_cast<ReductionAxis>(session.parameter(kParamReductionAxis).valueArea.popup.value));
  settings.matrix = matrix;
  return JudgedBy(options, settings);
}

std::string AxisName(EffectSession& session) {
  // The entry's text as the module registered it, as --list-params shows it.
  const auto axis =
      static_cast<ReductionAxis>(session.parameter(kParamReductionAxis).valueArea.popup.value);
  for (const SettableParameter& p : SettableParameters(session.definitions())) {
    // Popup values start at 1 and `choices` at 0, so axis 2 reads choices[1].
    if (p.index == kParamReductionAxis && IsKnownAxis(axis) &&
        static_cast<size_t>(axis) <= p.choices.size()) {
      return p.choices[static_cast<size_t>(axis) - 1];
    }
  }
  return "unknown";
}

std::vector<std::pair<std::string, std::string>> ParameterValues(
    EffectSession& session, const std::vector<SettableParameter>& parameters) {
  std::vector<std::pair<std::string, std::string>> values;
  for (const SettableParameter& p : parameters) {
    // p.record is the definition as registered and gives only the type here; the value in force
    // comes from the session.
    const ParameterDefinition& current = session.parameter(p.index);
    std::string text;
    switch (p.record->parameterType) {
      case kParamTypeCheckbox:
        text = current.valueArea.checkbox.value != 0 ? "on" : "off";
        break;
      case kParamTypePopup: {
        const int32_t choice = current.valueArea.popup.value;
        text = choice >= 1 && static_cast<size_t>(choice) <= p.choices.size()
                   ? p.choices[static_cast<size_t>(choice - 1)]
                   : std::to_string(choice);
        break;
      }
      case kParamTypeFloatSlider: {
        char number[64];
        std::snprintf(number, sizeof number, "%g", current.valueArea.slider.value);
        text = number;
        break;
      }
      default:
        continue;
    }
    values.emplace_back(p.name, text);
  }
  return values;
}

bool HasFrameNumber(const std::string& pattern) {
  size_t length = 0;
  int width = 0;
  return FrameNumberAt(pattern, length, width) != std::string::npos;
}

std::string NumberedName(const std::string& pattern, int64_t frame) {
  size_t length = 0;
  int width = 0;
  const size_t at = FrameNumberAt(pattern, length, width);
  if (at == std::string::npos) {
    return pattern;
  }
  char number[48];
  // For "scope%03d.png" and frame 7, the placeholder at 5 is 4 long and the result is
  // "scope007.png". With the width at most 19, 48 bytes hold any int64_t.
  std::snprintf(number, sizeof number, "%0*lld", width, static_cast<long long>(frame));
  return pattern.substr(0, at) + number + pattern.substr(at + length);
}

QualityControl::QualityControl(const QualitySettings& settings, const QualityOptions& options,
                               Pictures pictures, bool limiting)
    : settings_(settings), options_(options), pictures_(std::move(pictures)), limiting_(limiting) {
  // Reads the member, because the parameter of the same purpose has already been moved from.
  if (!limiting_ && !pictures_.compare.empty()) {
    throw UsageError("--compare needs an output to compare the input with");
  }
}

void QualityControl::SetNames(const std::string& input, const std::string& output) {
  inputName_ = input;
  outputName_ = output;
}

bool QualityControl::DrawsPictures() const {
  return !pictures_.scope.empty() || !pictures_.highlight.empty() || !pictures_.compare.empty();
}

// One numbered name is enough: Complete then draws frames as they come and keeps none for Finish.
bool QualityControl::PerFrame() const {
  return HasFrameNumber(pictures_.scope) || HasFrameNumber(pictures_.highlight) ||
         HasFrameNumber(pictures_.compare);
}

void QualityControl::Measure(FrameRecord record, const PictureSamples& input,
                             const PictureSamples* output) {
  record.input = MeasurePicture(input, settings_);
  if (output != nullptr) {
    record.output = MeasurePicture(*output, settings_);
  }
  Complete(std::move(record), &input, output);
}

// Without samples there is nothing to draw from, so such a frame is judged and recorded but never
// becomes a picture.
void QualityControl::AddMeasured(FrameRecord record) {
  Complete(std::move(record), nullptr, nullptr);
}

void QualityControl::MeasureInput(FrameRecord record, const PictureSamples& input,
                                  YCbCrMatrix matrix, ChromaSiting siting) {
  MeasureInput(std::move(record), TakeInput(input, matrix, siting));
}

// Measures without touching the pending table, so it needs no lock. The picture is kept only when
// something will be drawn, because it then stays in memory until its output arrives.
QualityControl::TakenInput QualityControl::TakeInput(const PictureSamples& input,
                                                     YCbCrMatrix matrix,
                                                     ChromaSiting siting) const {
  TakenInput taken{MeasurePicture(input, settings_), matrix, siting, std::nullopt};
  if (DrawsPictures()) {
    taken.kept = input.Keep();
  }
  return taken;
}

void QualityControl::MeasureInput(FrameRecord record, TakenInput input) {
  record.input = input.figures;
  Pending pending{std::move(record), input.matrix, input.siting, std::move(input.kept)};
  const std::lock_guard lock(pendingMutex_);
  // The index is copied first, since `pending` is moved away in the same call that needs it as the
  // key.
  const int64_t index = pending.record.index;
  pending_.emplace(index, std::move(pending));
}

void QualityControl::MeasureOutput(int64_t frame, const PictureBytes& output) {
  Pending pending;
  {
    // The lock covers only lookup and removal; measuring and drawing run outside it, so other
    // frames can be handed in meanwhile.
    const std::lock_guard lock(pendingMutex_);
    const auto found = pending_.find(frame);
    if (found == pending_.end()) {
      throw ToolError("the written video decodes again into a picture for frame " +
                      std::to_string(frame) + ", which was not written");
    }
    pending = std::move(found->second);
    pending_.erase(found);
  }
  // The output is read with the matrix and siting stored for its input. `samples` ends with this
  // call, so Complete has to use Keep for whatever must last longer.
  const PictureSamples samples(output, pending.matrix, pending.siting);
  pending.record.output = MeasurePicture(samples, settings_);
  Complete(std::move(pending.record), pending.input ? &*pending.input : nullptr, &samples);
}

void QualityControl::Complete(FrameRecord record, const PictureSamples* input,
                              const PictureSamples* output) {
  record.verdict = Judge(record.judged(), settings_);
  if (DrawsPictures() && input != nullptr) {
    if (PerFrame()) {
      Draw(record, *input, output);
    } else {
      const std::lock_guard lock(keptMutex_);
      // A requested frame number admits only that frame. Otherwise the first frame to arrive is
      // kept and a later one replaces it only when Worse says so: if 2 is worse than 1 but 3 isn't
      // worse than 2, frame 2 gets drawn.
      const bool chosen = options_.pictureFrame ? record.index == *options_.pictureFrame
                                                : (!kept_ || Worse(record, kept_->record));
      if (chosen) {
        kept_ = Kept{record, input->Keep(), std::nullopt};
        if (output != nullptr) {
          kept_->output = output->Keep();
        }
      }
    }
  }
  records_.Add(std::move(record));
}

void QualityControl::NoteGamutPixels(int64_t frame, uint64_t pixels) {
  const std::lock_guard lock(notesMutex_);
  // Notes wait in their own table until Finish joins them by frame number, so they may come before
  // or after the record. Noting one count leaves the other as it was.
  notes_[frame].gamutPixels = pixels;
}

void QualityControl::NoteEncodeTries(int64_t frame, int64_t tries) {
  const std::lock_guard lock(notesMutex_);
  notes_[frame].encodeTries = tries;
}

std::vector<FrameRecord> QualityControl::Finish() {
  // An entry still waiting never got its output. The table is read without its lock here, so all
  // frames have to be handed in before Finish is called.
  if (!pending_.empty()) {
    throw ToolError("the written video decodes again into " + std::to_string(pending_.size()) +
                    " pictures fewer than were written");
  }
  std::vector<FrameRecord> records = records_.Take();
  const std::lock_guard lock(notesMutex_);
  for (FrameRecord& r : records) {
    const auto found = notes_.find(r.index);
    if (found != notes_.end()) {
      r.gamutPixels = found->second.gamutPixels.value_or(r.gamutPixels);
      r.encodeTries = found->second.encodeTries.value_or(r.encodeTries);
    }
  }
  if (DrawsPictures() && !PerFrame()) {
    // Only a frame that came with input samples and fitted the choice fills kept_, so a requested
    // number past the end leaves it empty.
    if (!kept_) {
      throw ToolError("--picture-frame " + std::to_string(options_.pictureFrame.value_or(0)) +
                      ": the input has " + std::to_string(records.size()) + " frames");
    }
    Draw(kept_->record, *kept_->input, kept_->output ? &*kept_->output : nullptr);
    kept_.reset();
  }
  return records;
}

void QualityControl::Draw(const FrameRecord& record, const PictureSamples& input,
                          const PictureSamples* output) {
  const std::string inputTitle = FrameTitle("Input", inputName_, record);
  const std::string outputTitle = FrameTitle("Output", outputName_, record);
  if (!pictures_.scope.empty()) {
    ScopeTraces in;
    in.Add(input);
    std::vector<ScopePanel> panels{{inputTitle, &in}};
    // Declared outside the branch because `panels` holds its address until DrawScopes has run.
    ScopeTraces out;
    if (output != nullptr) {
      out.Add(*output);
      panels.push_back({outputTitle, &out});
    }
    WritePicture(pictures_.scope, record.index, DrawScopes(panels, settings_));
  }
  if (!pictures_.highlight.empty()) {
    // With an output, the highlight marks what is outside after limiting; without one, it marks
    // the input.
    const bool onOutput = output != nullptr;
    WritePicture(pictures_.highlight, record.index,
                 DrawHighlight(onOutput ? *output : input, settings_,
                               (onOutput ? outputTitle : inputTitle) + ", pixels outside"));
  }
  if (!pictures_.compare.empty() && output != nullptr) {
    WritePicture(pictures_.compare, record.index,
                 DrawCompare(input, inputTitle, *output, outputTitle));
  }
}

void QualityControl::WritePicture(const std::string& pattern, int64_t frame,
                                  const PictureCanvas& canvas) {
  const std::string name = NumberedName(pattern, frame);
  if (HasFrameNumber(pattern)) {
    // One picture per frame: all of them one unit, as a numbered image
    // sequence is, in a hidden folder until the run is done.
    std::string writePath;
    {
      // The first frame of a pattern creates its sequence under the lock and later ones find it
      // there; the image itself is written after the lock is released.
      const std::lock_guard lock(filesMutex_);
      std::unique_ptr<OutputSequence>& sequence = sequences_[pattern];
      if (!sequence) {
        sequence = std::make_unique<OutputSequence>(pattern);
      }
      writePath = NumberedName(sequence->writePattern(), frame);
      perFrame_.push_back(name);
    }
    WriteRgb8Image(name, writePath, canvas.width(), canvas.height(), canvas.rgb().data());
    return;
  }
  // The file joins files_ only after the write succeeded; if writing throws, the object is
  // destroyed here and Commit never sees it.
  auto file = std::make_unique<OutputFile>(name);
  WriteRgb8Image(file->name(), file->path(), canvas.width(), canvas.height(), canvas.rgb().data());
  const std::lock_guard lock(filesMutex_);
  files_.push_back(std::move(file));
}

std::vector<std::string> QualityControl::Commit() {
  for (const auto& [pattern, sequence] : sequences_) {
    sequence->Commit();
  }
  std::vector<std::string> names = std::move(perFrame_);
  perFrame_.clear();
  // Names were added in the order frames were drawn, so they are sorted before the first is
  // picked: 240 of them become "scope0001.png and 239 more". Single files are added afterwards and
  // stay listed by name.
  std::sort(names.begin(), names.end());
  if (names.size() > 3) {
    // A picture per frame: the first and the count say enough.
    names = {names.front() + " and " + std::to_string(names.size() - 1) + " more"};
  }
  for (const auto& file : files_) {
    file->Commit();
    names.push_back(file->displayName());
  }
  files_.clear();
  return names;
}

}  // namespace vltool
