/*
 * Turns the frame records of a run into totals, a pass or fail, and three reports. FrameRecords
 * gathers records under a lock and hands them out sorted by index, the order that the failing
 * ranges, the frame lookup and the CSV's gap lines rely on. The writers walk the tables in
 * ReportFields.h and differ in how they spell a value that is not finite: a dash for an extreme in
 * the text, null in the JSON, an empty cell in the CSV. Totals are summed from the frames at each
 * call, so there is no cached figure to keep in step.
 */
#include "tools/measure/QualityReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <variant>

#include "tools/frame/MatrixWeights.h"
#include "tools/measure/ReportFields.h"

namespace vltool {

namespace {

// Caps the list in Text() alone; the JSON and the CSV carry every frame.
constexpr size_t kWorstFramesShown = 5;

// A value that is not finite becomes the JSON literal null, so a caller that wants a dash or an
// empty cell has to test for it first, as Extreme and CsvValue do.
std::string Number(double value, int decimals = 2) {
  if (!std::isfinite(value)) {
    return "null";
  }
  // No "-0.00" for a value that rounds to zero.
  if (std::fabs(value) < 0.5 * std::pow(10.0, -decimals)) {
    // With 2 decimals the limit is 0.005: -0.004 is replaced by 0 and prints "0.00", while -0.006
    // is kept and prints "-0.01".
    value = 0.0;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string Extreme(float value) {
  return std::isfinite(value) ? Number(value) : "-";
}

// Makes a JSON string, quotes included. Bytes from 0x80 up pass through unchanged, so UTF-8 text
// stays whole.
std::string Quoted(const std::string& text) {
  std::string s = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      s += '\\';
      s += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      // The escape is six characters and a terminator, which fits in 8 bytes. The test above casts
      // to unsigned char because, where char is signed, a UTF-8 byte would be negative and pass
      // for a control character.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      s += escaped;
    } else {
      s += c;
    }
  }
  return s + "\"";
}

// A CSV field: quoted when it holds a separator, a quote or a line break.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\n\r") == std::string::npos) {
    return text;
  }
  std::string s = "\"";
  for (const char c : text) {
    s += c;
    // A quote inside a quoted field is doubled: a"b is written as "a""b".
    if (c == '"') {
      s += '"';
    }
  }
  return s + "\"";
}

const char* PassFail(bool pass) {
  return pass ? "pass" : "fail";
}

// Adds "key": value to the members of a JSON object.
void AddMember(std::string& members, const char* key, const std::string& value) {
  // The comma depends on members being empty, so each object needs a fresh string. The key is
  // quoted here but the value goes in as it stands: it must already be JSON, such as a number,
  // null, a Quoted string or an object in braces.
  members += (members.empty() ? "" : ", ") + Quoted(key) + ": " + value;
}

// Fills two objects in one walk over the table, so the shares and the counts keep the same order
// of keys.
std::string JsonFigures(const PictureFigures& f) {
  std::string percent;
  std::string pixels;
  for (const report::OutsideField& field : report::kOutsideFields) {
    const uint64_t count = field.count(f);
    // A field without jsonPercent, such as "any", still gives its count below.
    if (field.jsonPercent) {
      AddMember(percent, field.json, Number(Percent(count, f.pixels), 4));
    }
    AddMember(pixels, field.json, std::to_string(count));
  }
  std::string s;
  AddMember(s, "pixels", std::to_string(f.pixels));
  AddMember(s, "outsidePercent", "{" + percent + "}");
  AddMember(s, "outsidePixels", "{" + pixels + "}");
  for (const report::RangeField& field : report::kRangeFields) {
    const std::string high = Number(f.*field.high.value, 4);
    // A null member pointer marks a field that has only a highest value. It must be tested before
    // f.* is applied, which is undefined for null; the field then becomes a bare number instead of
    // an object of two ends.
    if (field.low.value == nullptr) {
      AddMember(s, field.json, high);
    } else {
      std::string ends;
      AddMember(ends, field.low.json, Number(f.*field.low.value, 4));
      AddMember(ends, field.high.json, high);
      AddMember(s, field.json, "{" + ends + "}");
    }
  }
  return "{" + s + "}";
}

// "-7.50 .. 109.12", or the highest alone.
std::string TextRange(const report::RangeField& field, const PictureFigures& f) {
  const std::string high = Extreme(f.*field.high.value);
  return field.low.value == nullptr ? high : Extreme(f.*field.low.value) + " .. " + high;
}

// A frame field's value as the JSON and the CSV spell it.
struct JsonValue {
  // std::visit needs a call for each alternative of report::Value, so a new struct added there
  // does not compile until both JsonValue and CsvValue can spell it.
  std::string operator()(int64_t v) const { return std::to_string(v); }
  std::string operator()(uint64_t v) const { return std::to_string(v); }
  std::string operator()(const report::Seconds& t) const { return Number(t.value, 6); }
  std::string operator()(const report::Timecode& t) const {
    return t.text.empty() ? "null" : Quoted(t.text);
  }
  std::string operator()(report::PassOrFail p) const { return Quoted(PassFail(p.pass)); }
};
struct CsvValue {
  std::string operator()(int64_t v) const { return std::to_string(v); }
  std::string operator()(uint64_t v) const { return std::to_string(v); }
  // An unknown time leaves the cell empty, because Number alone would put the word null into the
  // CSV.
  std::string operator()(const report::Seconds& t) const {
    return std::isfinite(t.value) ? Number(t.value, 6) : "";
  }
  std::string operator()(const report::Timecode& t) const { return CsvField(t.text); }
  std::string operator()(report::PassOrFail p) const { return PassFail(p.pass); }
};

// JSON has no infinity, so an end of the window that is not finite comes out as null.
std::string JsonWindow(const Window& w) {
  return "{\"min\": " + Number(w.minimum, 4) + ", \"max\": " + Number(w.maximum, 4) + "}";
}

const char* RuleName(VerdictRule rule) {
  switch (rule) {
    case VerdictRule::kWindows:
      return "windows";
    case VerdictRule::kR103:
      return "r103";
    case VerdictRule::kBoth:
      // Leaves the switch for the return at the end, which also answers for a value outside the
      // enum. With no default label, compilers can warn when a new rule is not handled here.
      break;
  }
  return "both";
}

// The effect's windows the axis holds: "luma, signal", or quoted for JSON.
std::string HeldWindowNames(uint32_t held, bool quoted) {
  std::string s;
  for (const report::OutsideField& field : report::kOutsideFields) {
    // Fields that are not windows of the effect have 0 here and so never match. When no bit is
    // held the result is empty, which the JSON shows as an empty array.
    if ((held & field.effectWindow) != 0) {
      const std::string name = field.json;
      s += (s.empty() ? "" : ", ") + (quoted ? Quoted(name) : name);
    }
  }
  return s;
}

// "12", "12-14": runs of failing frames.
std::vector<std::pair<int64_t, int64_t>> FailingRanges(const std::vector<FrameRecord>& frames) {
  // Needs frames in ascending order of index. Failing frames 12, 13, 14 and 20 give the pairs
  // 12-14 and 20-20.
  std::vector<std::pair<int64_t, int64_t>> ranges;
  for (const FrameRecord& r : frames) {
    if (r.verdict.pass) {
      continue;
    }
    // Compares indexes, not positions in the vector, so a frame missing from the input ends a run
    // too: if 12 and 14 fail and 13 is absent, they stay two ranges.
    if (!ranges.empty() && ranges.back().second + 1 == r.index) {
      ranges.back().second = r.index;
    } else {
      ranges.emplace_back(r.index, r.index);
    }
  }
  return ranges;
}

// The frame fields a report writes: the target's too when it has one.
template <typename Visit>
void ForEachFrameField(bool target, const Visit& visit) {
  // The CSV's heads and cells both come through this walk, and its fixed order is what keeps each
  // cell under its own head.
  for (const report::FrameField& field : report::kFrameFields) {
    visit(field);
  }
  if (target) {
    for (const report::FrameField& field : report::kTargetFrameFields) {
      visit(field);
    }
  }
}

// "Y' -5.00 .. 105.00 %, R'G'B' -5.00 .. 105.00 % on all but 1.00 % of a picture".
std::string TargetHolds(const TargetWindows& t) {
  std::string s;
  // Windows without bounds are left out; if that leaves none, the text says "nothing".
  for (const auto& [name, w] : {std::pair{"Y'", t.luma}, std::pair{"R'G'B'", t.rgb},
                                std::pair{"composite peaks", t.peaks}}) {
    if (IsBounded(w)) {
      s += (s.empty() ? "" : ", ") + std::string(name) + " " + Number(w.minimum) + " .. " +
           Number(w.maximum) + " %";
    }
  }
  if (s.empty()) {
    s = "nothing";
  }
  return s + (t.areaPercent > 0.0f ? " on all but " + Number(t.areaPercent) + " % of a picture"
                                   : " on every pixel");
}

// A binary search, so frames must be sorted by index. An index cannot be used as a position, since
// missing frames shift what follows them. The pointer is into the vector and lasts only while the
// vector is unchanged.
const FrameRecord* FindFrame(const std::vector<FrameRecord>& frames, int64_t index) {
  const auto it = std::lower_bound(frames.begin(), frames.end(), index,
                                   [](const FrameRecord& r, int64_t i) { return r.index < i; });
  return it != frames.end() && it->index == index ? &*it : nullptr;
}

std::string FrameTime(const FrameRecord* r) {
  if (r == nullptr) {
    return "-";
  }
  return TimecodeOrTime(r->timecode, r->time);
}

}  // namespace

// Compares counts of pixels, not shares. Equal counts fall back to the index, and both comparisons
// are strict, as std::sort requires of an ordering.
bool Worse(const FrameRecord& a, const FrameRecord& b) {
  const uint64_t x = a.judged().outsideVerdict;
  const uint64_t y = b.judged().outsideVerdict;
  return x != y ? x > y : a.index < b.index;
}

// The record is taken by value and moved in, which keeps the work done under the lock small.
void FrameRecords::Add(FrameRecord record) {
  const std::lock_guard lock(mutex_);
  records_.push_back(std::move(record));
}

// Empties the collection: a second call returns only what was added since the first.
std::vector<FrameRecord> FrameRecords::Take() {
  const std::lock_guard lock(mutex_);
  std::vector<FrameRecord> records = std::move(records_);
  // A vector that has been moved from is valid but in no specified state, so it is cleared before
  // further records are added.
  records_.clear();
  std::sort(records.begin(), records.end(),
            [](const FrameRecord& a, const FrameRecord& b) { return a.index < b.index; });
  return records;
}

PictureFigures QualityReport::InputTotals() const {
  PictureFigures total;
  for (const FrameRecord& r : frames) {
    total.Merge(r.input);
  }
  return total;
}

PictureFigures QualityReport::OutputTotals() const {
  PictureFigures total;
  for (const FrameRecord& r : frames) {
    total.Merge(r.output);
  }
  return total;
}

uint64_t QualityReport::ChangedPixels() const {
  uint64_t changed = 0;
  for (const FrameRecord& r : frames) {
    changed += r.changedPixels;
  }
  return changed;
}

int64_t QualityReport::FailingFrames() const {
  return std::count_if(frames.begin(), frames.end(),
                       [](const FrameRecord& r) { return !r.verdict.pass; });
}

int64_t QualityReport::GamutFrames() const {
  return std::count_if(frames.begin(), frames.end(),
                       [](const FrameRecord& r) { return r.gamutPixels != 0; });
}

uint64_t QualityReport::GamutPixels() const {
  uint64_t pixels = 0;
  for (const FrameRecord& r : frames) {
    pixels += r.gamutPixels;
  }
  return pixels;
}

// encodeTries starts at 1 for the first encoding, so only a higher number means the frame was made
// again.
int64_t QualityReport::RemadeFrames() const {
  return std::count_if(frames.begin(), frames.end(),
                       [](const FrameRecord& r) { return r.encodeTries > 1; });
}

int64_t QualityReport::MissingFrames() const {
  int64_t count = 0;
  for (const FrameGap& m : missing) {
    // Both ends belong to the gap: 12 to 14 is 14 - 12 + 1 = 3 frames.
    count += m.last - m.first + 1;
  }
  return count;
}

// A gap fails the report by itself, even when each frame present passes. With no frames and no
// gaps the result is a pass.
bool QualityReport::Passes() const {
  return FailingFrames() == 0 && missing.empty();
}

std::string QualityReport::Text() const {
  const PictureFigures in = InputTotals();
  const PictureFigures out = OutputTotals();
  // Callers hand over both columns every time; the second is dropped here when only checking, so
  // the rows below need no test of their own.
  auto row = [this](const std::string& head, const std::string& a, const std::string& b) {
    char line[256];
    if (checkOnly) {
      std::snprintf(line, sizeof line, "%-34s %18s\n", head.c_str(), a.c_str());
    } else {
      std::snprintf(line, sizeof line, "%-34s %18s %18s\n", head.c_str(), a.c_str(), b.c_str());
    }
    return std::string(line);
  };
  // The widths add up to 32 characters, which fits the 34 that row gives the head and keeps the
  // figures in line.
  auto window = [](const char* name, const Window& w) {
    char line[128];
    std::snprintf(line, sizeof line, "  %-9s %8s .. %-8s", name, Number(w.minimum).c_str(),
                  Number(w.maximum).c_str());
    return std::string(line);
  };
  auto share = [](uint64_t part, uint64_t whole) { return Number(Percent(part, whole)) + " %"; };
  auto range = [](float low, float high) { return Extreme(low) + " .. " + Extreme(high); };
  const int64_t count = static_cast<int64_t>(frames.size());

  std::string s =
      "Legality report: " + std::to_string(count) + (count == 1 ? " frame" : " frames") + ", " +
      std::to_string(width) + "x" + std::to_string(height) +
      (checkOnly ? ", checked only" : ", rendered as \"" + renderedFormat + "\"") + "\n";
  s += "input:  " + input.name + (input.format.empty() ? "" : " (" + input.format + ")") + "\n";
  if (!output.name.empty()) {
    s += "output: " + output.name + (output.format.empty() ? "" : " (" + output.format + ")") +
         ", measured as written\n";
  }
  // The R 103 range is worked out as in R103Window: 0 to 100 widened on both sides, so a range
  // percent of 5 reads "-5.0 .. 105.0".
  s += "judged by: " + std::string(RuleName(settings.verdict)) + " (windows the " + axisName +
       " axis holds: " + HeldWindowNames(settings.heldWindows, false) + "; EBU R 103: Y', R'G'B' " +
       Number(-settings.r103RangePercent, 1) + " .. " +
       Number(100.0 + settings.r103RangePercent, 1) + " % on all but " +
       Number(settings.r103AreaPercent, 2) + " % of a picture), tolerance " +
       Number(settings.toleranceCodes, 2) + " code values" +
       (fieldPairing ? ", chroma paired by field" : "") + "\n";
  if (target) {
    s += "target: " + std::string(TargetName(*target)) + ": " +
         TargetHolds(WindowsOfTarget(*target, settings)) + "\n";
  }
  s += row("pixels outside (%)", "input", "output");
  for (const report::OutsideField& field : report::kOutsideFields) {
    // Fields with no text, "heldWindows" and "judged", appear only in the JSON.
    if (field.text != nullptr) {
      const std::string head = field.window != nullptr ? window(field.text, field.window(settings))
                                                       : "  " + std::string(field.text);
      s += row(head, share(field.count(in), in.pixels), share(field.count(out), out.pixels));
    }
  }
  for (const report::RangeField& field : report::kRangeFields) {
    s += row(field.text, TextRange(field, in), TextRange(field, out));
  }
  if (!checkOnly) {
    s += "pixels changed: " + std::to_string(ChangedPixels()) + " of " +
         std::to_string(out.pixels) + " (" + share(ChangedPixels(), out.pixels) + ")\n";
    if (target) {
      s += "gamut stage: changed " + std::to_string(GamutFrames()) + " of " +
           std::to_string(count) + " frames (" + std::to_string(GamutPixels()) +
           " pixels); frames encoded again: " + std::to_string(RemadeFrames()) + "\n";
    }
  }

  const int64_t failing = FailingFrames();
  // A single frame that passes gets no list, as the totals above already are its figures.
  if (count > 1 || failing > 0) {
    // Holds pointers into frames, which stay good because this method does not change the vector.
    std::vector<const FrameRecord*> worst;
    for (const FrameRecord& r : frames) {
      // Picks frames with any pixel outside, not those that fail. An allowed area can let such a
      // frame pass, which is why each line ends with its own verdict.
      if (r.judged().outsideVerdict != 0) {
        worst.push_back(&r);
      }
    }
    std::sort(worst.begin(), worst.end(),
              [](const FrameRecord* a, const FrameRecord* b) { return Worse(*a, *b); });
    // Cut only after sorting, so that the worst are the ones kept; the size test stops resize from
    // padding a shorter list with null pointers.
    if (worst.size() > kWorstFramesShown) {
      worst.resize(kWorstFramesShown);
    }
    if (!worst.empty()) {
      s += "worst frames (share outside what is judged):\n";
    }
    for (const FrameRecord* r : worst) {
      const PictureFigures& f = r->judged();
      char line[256];
      // The strings behind the c_str() calls are temporaries that live until this statement ends,
      // long enough for snprintf. The index is cast because int64_t is not long long on every
      // platform, and %lld needs exactly that.
      std::snprintf(line, sizeof line,
                    "  frame %-7lld %-14s %7s  luma %s, peaks %s, R'G'B' %s, %s\n",
                    static_cast<long long>(r->index), FrameTime(r).c_str(),
                    share(f.outsideVerdict, f.pixels).c_str(), range(f.lumaMin, f.lumaMax).c_str(),
                    range(f.peakLow, f.peakHigh).c_str(), range(f.rgbMin, f.rgbMax).c_str(),
                    r->verdict.pass ? "pass" : "fail");
      s += line;
    }
    if (failing > 0) {
      s += "failing frames:";
      for (const auto& [first, last] : FailingRanges(frames)) {
        s += " " + std::to_string(first);
        // A range of one frame is written once, as "12 (time)" and not "12-12".
        if (last != first) {
          s += "-" + std::to_string(last);
        }
        s += " (" + FrameTime(FindFrame(frames, first));
        if (last != first) {
          s += " - " + FrameTime(FindFrame(frames, last));
        }
        s += ")";
      }
      s += "\n";
    }
  }
  // Lists each frame encoded more than once, whether or not it passed in the end.
  if (target && RemadeFrames() > 0) {
    s += "frames encoded again:";
    for (const FrameRecord& r : frames) {
      if (r.encodeTries > 1) {
        s += " " + std::to_string(r.index) + " (" + std::to_string(r.encodeTries) + " tries, " +
             (r.verdict.pass ? "pass" : "fail") + ")";
      }
    }
    s += "\n";
  }
  for (const FrameGap& m : missing) {
    s += "missing frames: " + std::to_string(m.first);
    if (m.last != m.first) {
      s += "-" + std::to_string(m.last);
    }
    s += " (" + TimecodeOrTime(m.TimecodeOf(m.first), m.firstTime);
    if (m.last != m.first) {
      s += " - " + TimecodeOrTime(m.TimecodeOf(m.last), m.lastTime);
    }
    s += "): " + m.reason + "\n";
  }
  // These counts come from the two separate tests, not from the overall pass. A frame can be in
  // both, so they need not add up to the number of failing frames.
  int64_t windowsFailing = 0;
  int64_t r103Failing = 0;
  for (const FrameRecord& r : frames) {
    windowsFailing += r.verdict.windows ? 0 : 1;
    r103Failing += r.verdict.r103 ? 0 : 1;
  }
  const int64_t absent = MissingFrames();
  s += std::string("verdict: ") + (Passes() ? "PASS" : "FAIL") + " (" +
       (absent > 0 ? "the file is incomplete: " + std::to_string(absent) +
                         (absent == 1 ? " frame" : " frames") + " missing; "
                   : std::string()) +
       std::to_string(failing) +
       " of " + std::to_string(count) + " frames fail; the effect's windows fail on " +
       std::to_string(windowsFailing) + ", EBU R 103 on " + std::to_string(r103Failing) + ")\n";
  return s;
}

std::string QualityReport::Json() const {
  std::string s = "{\n";
  s += "  \"frames\": " + std::to_string(frames.size()) + ",\n";
  s += "  \"width\": " + std::to_string(width) + ",\n";
  s += "  \"height\": " + std::to_string(height) + ",\n";
  s += "  \"format\": " + Quoted(renderedFormat) + ",\n";
  s += "  \"inputFile\": {\"name\": " + Quoted(input.name) +
       ", \"format\": " + Quoted(input.format) + "},\n";
  // An empty name means nothing was written, and gives null instead of an object of empty strings.
  s += "  \"outputFile\": " +
       (output.name.empty() ? std::string("null")
                            : "{\"name\": " + Quoted(output.name) +
                                  ", \"format\": " + Quoted(output.format) + "}") +
       ",\n";
  std::string windows;
  for (const report::OutsideField& field : report::kOutsideFields) {
    // A table entry with an effectWindow bit must have a window function as well, since it is
    // called here without a test for null.
    if (field.effectWindow != 0) {
      AddMember(windows, field.json, JsonWindow(field.window(settings)));
    }
  }
  s += "  \"settings\": {\"windows\": {" + windows + "}, \"axis\": " + Quoted(axisName) +
       ", \"heldWindows\": [" + HeldWindowNames(settings.heldWindows, true) +
       "], \"verdict\": " + Quoted(RuleName(settings.verdict)) +
       (target ? ", \"target\": " + Quoted(TargetName(*target)) : std::string()) +
       ", \"toleranceCodes\": " + Number(settings.toleranceCodes, 4) +
       ", \"r103\": {\"rangePercent\": " + Number(settings.r103RangePercent, 4) +
       ", \"areaPercent\": " + Number(settings.r103AreaPercent, 4) +
       "}, \"matrix\": " + Quoted(std::string(MatrixName(settings.matrix))) +
       (fieldPairing ? ", \"fieldPairing\": true" : "") +
       ", \"checkOnly\": " + (checkOnly ? "true" : "false") + ", \"parameters\": {";
  // Parameter values are written as JSON strings, even those that look like numbers.
  for (size_t i = 0; i < parameters.size(); ++i) {
    s += (i == 0 ? "" : ", ") + Quoted(parameters[i].first) + ": " + Quoted(parameters[i].second);
  }
  s += "}},\n";
  s += "  \"input\": " + JsonFigures(InputTotals()) + ",\n";
  s += "  \"output\": " + (checkOnly ? std::string("null") : JsonFigures(OutputTotals())) + ",\n";
  s += "  \"changedPixels\": " + std::to_string(ChangedPixels()) + ",\n";
  // Without a target these keys are left out altogether, not written as null.
  if (target) {
    s += "  \"gamutFrames\": " + std::to_string(GamutFrames()) + ",\n";
    s += "  \"gamutPixels\": " + std::to_string(GamutPixels()) + ",\n";
    s += "  \"remadeFrames\": " + std::to_string(RemadeFrames()) + ",\n";
  }
  s += "  \"failingFrames\": " + std::to_string(FailingFrames()) + ",\n";
  s += "  \"complete\": " + std::string(missing.empty() ? "true" : "false") + ",\n";
  s += "  \"missingFrames\": [";
  for (size_t i = 0; i < missing.size(); ++i) {
    const FrameGap& m = missing[i];
    // The same speller as for the frames, so a gap's times and timecodes read like those under
    // "perFrame".
    const JsonValue json;
    std::string range;
    AddMember(range, "first", json(m.first));
    AddMember(range, "last", json(m.last));
    AddMember(range, "firstTime", json(report::Seconds{m.firstTime}));
    AddMember(range, "lastTime", json(report::Seconds{m.lastTime}));
    AddMember(range, "firstTimecode", json(report::Timecode{m.TimecodeOf(m.first)}));
    AddMember(range, "lastTimecode", json(report::Timecode{m.TimecodeOf(m.last)}));
    AddMember(range, "reason", Quoted(m.reason));
    s += (i == 0 ? "{" : ", {") + range + "}";
  }
  s += "],\n";
  s += "  \"verdict\": " + Quoted(PassFail(Passes())) + ",\n";
  s += "  \"perFrame\": [";
  for (size_t i = 0; i < frames.size(); ++i) {
    const FrameRecord& r = frames[i];
    s += i == 0 ? "\n" : ",\n";
    std::string record;
    ForEachFrameField(target.has_value(), [&](const report::FrameField& field) {
      AddMember(record, field.json, std::visit(JsonValue{}, field.value(r)));
    });
    AddMember(record, "input", JsonFigures(r.input));
    AddMember(record, "output", checkOnly ? "null" : JsonFigures(r.output));
    s += "    {" + record + "}";
  }
  // With no frames the bracket closes on the line that opened it; otherwise it goes on a line of
  // its own after the last record.
  s += frames.empty() ? "]\n" : "\n  ]\n";
  s += "}\n";
  return s;
}

std::string QualityReport::Csv() const {
  // Each piece of a line is its cells, each after a comma.
  auto figureHeads = [](const std::string& side) {
    // Must make the same tests in the same order as figureCells, or the columns no longer match
    // their heads.
    std::string h;
    for (const report::OutsideField& field : report::kOutsideFields) {
      if (field.csv != nullptr) {
        h += "," + side + "_" + field.csv;
      }
    }
    for (const report::RangeField& field : report::kRangeFields) {
      for (const report::RangeEnd& end : {field.low, field.high}) {
        // A low end without a value has no column, so "chroma_amplitude_max" stands alone.
        if (end.value != nullptr) {
          h += "," + side + "_" + end.csv;
        }
      }
    }
    return h;
  };
  auto figureCells = [](const PictureFigures& f) {
    std::string c;
    for (const report::OutsideField& field : report::kOutsideFields) {
      if (field.csv != nullptr) {
        c += "," + Number(Percent(field.count(f), f.pixels), 4);
      }
    }
    for (const report::RangeField& field : report::kRangeFields) {
      for (const report::RangeEnd& end : {field.low, field.high}) {
        if (end.value != nullptr) {
          const float v = f.*end.value;
          // A figure that is not finite still writes its comma, so the cells after it stay in
          // their columns.
          c += "," + (std::isfinite(v) ? Number(v, 4) : std::string());
        }
      }
    }
    return c;
  };
  // A frame's own fields lead, but those of its output follow the output's figures.
  auto fieldHeads = [this](bool ofOutput) {
    std::string h;
    ForEachFrameField(target.has_value(), [&](const report::FrameField& field) {
      // Called once for each side of the split, so every field lands in exactly one of the two
      // groups.
      if (field.ofOutput == ofOutput) {
        h += "," + std::string(field.csv);
      }
    });
    return h;
  };
  auto fieldCells = [this](const FrameRecord& r, bool ofOutput) {
    std::string c;
    ForEachFrameField(target.has_value(), [&](const report::FrameField& field) {
      if (field.ofOutput == ofOutput) {
        c += "," + std::visit(CsvValue{}, field.value(r));
      }
    });
    return c;
  };
  // With a target, the last column names it on every frame's line.
  const std::string targetCell = target ? "," + std::string(TargetName(*target)) : "";
  std::string head = fieldHeads(false) + figureHeads("input");
  // Figures and fields of the output are left out of the head here and of the lines below under
  // the same condition; the two must change together.
  if (!checkOnly) {
    head += figureHeads("output") + fieldHeads(true);
  }
  head += target ? ",target" : "";
  // Each piece starts with a comma, so the first is cut off: ",frame,time" becomes "frame,time".
  std::string s = head.substr(1) + "\n";
  // A frame missing from the input is a line of its own, in its place, with
  // the verdict "missing" and no figures.
  std::vector<std::pair<int64_t, const FrameGap*>> absent;
  // Spreads each gap into one entry per frame, last included, with a pointer back to the gap for
  // its times and timecodes.
  for (const FrameGap& m : missing) {
    for (int64_t f = m.first; f <= m.last; ++f) {
      absent.emplace_back(f, &m);
    }
  }
  auto next = absent.begin();
  auto missingUpTo = [&](int64_t index) {
    // next only moves forward, so gaps and frames must both ascend. With 3 and 4 missing, the call
    // for frame 5 writes those two lines first, and later calls go on from there.
    for (; next != absent.end() && next->first < index; ++next) {
      const FrameGap& m = *next->second;
      const CsvValue csv;
      // These cells are put together by hand to match the first four of kFrameFields: index, time,
      // timecode and verdict. Reordering that table means changing this line too.
      s += csv(next->first) + "," + csv(report::Seconds{m.TimeOf(next->first)}) + "," +
           csv(report::Timecode{m.TimecodeOf(next->first)}) + ",missing\n";
    }
  };
  for (const FrameRecord& r : frames) {
    missingUpTo(r.index);
    std::string line = fieldCells(r, false) + figureCells(r.input);
    if (!checkOnly) {
      line += figureCells(r.output) + fieldCells(r, true);
    }
    line += targetCell;
    s += line.substr(1) + "\n";
  }
  // Writes the gaps after the last frame, which no frame in the loop has reached; if there are no
  // frames at all, it writes every gap.
  missingUpTo(std::numeric_limits<int64_t>::max());
  return s;
}

}  // namespace vltool
