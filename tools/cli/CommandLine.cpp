/*
 * Turns the program's argument strings into one ToolOptions value, and holds the help text.
 * ParseCommandLine walks the arguments once from left to right, storing option values as it meets
 * them and gathering bare file names in a list. Checks on how options fit together mostly wait
 * until the walk is over, so the options may come in a free order. With a segment command the
 * names get their roles from TakeSegmentFiles; otherwise the first is the input and the second the
 * output. Mistakes are thrown as UsageError, so a caller gets a complete set of options or none.
 */
#include "tools/cli/CommandLine.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "tools/frame/ToolError.h"
#include "tools/media/RawFrames.h"

namespace vltool {

// Joins two raw string literals around QualityUsageText(), so the quality options are described
// there and not here. Line breaks and spaces inside the literals are printed as they stand, and
// the text begins right after the opening bracket so that no blank line comes first. A new option
// needs an entry here as well as a branch in ParseCommandLine.
std::string UsageText() {
  return R"(Usage: videolimiter [OPTIONS] [INPUT [OUTPUT]]

Keeps pictures inside broadcast limits with the Video Limiter effect module.

INPUT is a video file (.mov, .mp4, .mkv, .mxf, ... in any codec FFmpeg
decodes, or a numbered image sequence such as in-%04d.dpx), an image file
(PNG, TIFF, EXR, DPX, JPEG, ...), a YUV4MPEG2 stream (a file, or "-" for
standard input) or, with --raw, raw frames. OUTPUT is written in the same kind
("-" for standard output of a stream); a video goes into the container its
name says (.mov, .mp4, .mkv, .mxf, .y4m, or out-%04d.png frame by frame)
with every other stream copied. Without OUTPUT only the report is printed. With no INPUT at all the program limits its own test frame
and writes videolimiter-default.png and videolimiter-default-scope.png here.

  --set "NAME=VALUE"   set a parameter by its name (repeatable), e.g.
                       --set "Reduction Axis=Luma" --set "Luma Max=100"
  --list-params        print the parameters the module registers and exit
  --format CODE        render an image or raw frames in this host layout
                       (BGra VUya vUYa Bgra Vuya bgra vuya VUYA)
  --depth 8|16|half|float
                       sample depth of an image output (default: the input's)
  --matrix 601|709|2020
                       Y'CbCr matrix, for RGB made from the samples (default:
                       a video file's colour tag, else 2020 for HDR and 601
                       for the rest); a stream is limited on its own Y'
                       either way
  --transfer pq|hlg|sdr
                       the input's transfer when its tag is missing or wrong
                       (default: a video file's tag; the output keeps the
                       input's tags). HDR (PQ, HLG) is limited on Y' alone,
                       to 0..100 % (Reduction Axis Luma; --set values are
                       kept), since the composite windows are a rule of SDR
                       television
  --hdr-composite      limit HDR with the parameters as for SDR, composite
                       windows included
  --field-order tff|bff|progressive
                       a video file's field order when its tag is missing or
                       wrong (default: the stream's tag, else each frame's);
                       interlaced 4:2:0 pairs each line with its own field's
                       chroma, in the limiting and the measures
  --raw CODE --size WIDTHxHEIGHT
                       the input is raw frames in that host layout
  --scope FILE.png     write waveform and vectorscope, input beside output
  --report text|json|csv|none
                       the legality report on stdout (stderr when the video
                       goes to stdout); default text; csv: one line a frame
  --threads N          render N frames at once, and let the video decoder,
                       the encoder and the written stream's check run at most
                       N threads each (x265 and SVT-AV1 their pools too), so
                       that several runs share a machine (default: one per
                       core, and the codecs their own choice, about as many;
                       --codec-opt threads=N sets the encoder's alone)
  --memory MB          hold at most about this much in the program's own
                       frames in flight (read ahead, being limited, waiting
                       to be written), with fewer of them and then fewer
                       threads when they are large (default: a quarter of the
                       machine's memory). It does not bound the decoder's and
                       encoder's own memory (their threads, reference frames
                       and look-ahead), which for a 1080p H.264 transcode is
                       about 1 GB beside it
  --codec NAME         a video file's encoder (default: the input's codec at
                       near visually lossless quality, the same ProRes
                       profile; lossless codecs stay lossless)
  --codec-opt KEY=VALUE
                       an encoder option, e.g. crf=16 or profile=hq
                       (repeatable)
  --pix-fmt NAME       the encoded pixel format (default: the input's)
  --audio-codec NAME   encode sound the output's container cannot hold as it
                       is (PCM into .mp4) with this encoder, e.g. aac; other
                       sound is copied. Without it such a run is refused
  --audio-opt KEY=VALUE
                       an option of that encoder, e.g. b=192k (repeatable)
  --frames FIRST:LAST  limit a video file's frames FIRST to LAST only
                       (numbered from 0; LAST empty: to the end). The other
                       frames are copied unchanged when the codec codes each
                       frame on its own (ProRes, DNxHD, MJPEG, ...) and the
                       encoder stays the input's; otherwise they, and the
                       other streams' packets outside their time, are left out
  --on-error stop|skip an undecodable frame, or frames the file says it holds
                       and does not (cut short, a number missing from a
                       sequence), stop the run (default) or are left out,
                       each gap told on stderr and in the report
  --keyframes INPUT    print where INPUT's key pictures are, as JSON, and exit
  --segment            with --frames FIRST:LAST (FIRST a key picture): write
                       those frames' video alone, to be joined to the others
  --join INPUT OUTPUT SEGMENT...
                       join segments of INPUT by stream copy into OUTPUT, with
                       INPUT's other streams copied (docs/SEGMENTS.md)
  --merge-reports OUT.json REPORT.json...
                       the whole run's JSON report from its segments' reports
  --merged-output NAME the output the merged report names (default: the first
                       segment's)
  --progress           show the progress line even when stderr is no terminal
  -q, --quiet          no progress line
  --module PATH        the effect module file (default: the one installed or
                       built with this program)
  -o, --output PATH    the output, as an alternative to OUTPUT
  -h, --help           this text
  --version            the program's and the effect module's versions

)" + QualityUsageText() + R"(
Exit codes: 0 done, 1 the input, output or module failed, 2 a bad option or
parameter value (nothing written), 3 the file fails its verdict (with --check
or --strict).
)";
}

namespace {

// Splits at the first colon and reads each side as a whole decimal number. "0:99" gives first 0
// and last 99; "100:" gives first 100 and leaves range.last at its initial value; "5", ":5" and
// "20:10" are refused.
FrameRange ParseFrameRange(const std::string& text) {
  const size_t colon = text.find(':');
  auto number = [&](std::string_view part, int64_t& value) {
    const auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    // from_chars stops quietly at the first character it can't use, so the end pointer has to be
    // compared too, or "12x" would pass as 12. It reads a minus sign into a signed type, hence the
    // test for negative values. An empty part or a number too large for int64_t comes back as an
    // error code.
    return ec == std::errc() && ptr == part.data() + part.size() && value >= 0;
  };
  FrameRange range;
  const std::string_view all(text);
  // The colon test must come first, as the later terms use its position. An empty LAST skips the
  // second number, and a negative range.last stands for an open end, which is why it is exempt
  // from the order check. FIRST equal to LAST is allowed and means one frame.
  const bool good = colon != std::string::npos && number(all.substr(0, colon), range.first) &&
                    (colon + 1 == text.size() || number(all.substr(colon + 1), range.last)) &&
                    (range.last < 0 || range.last >= range.first);
  if (!good) {
    throw UsageError("--frames takes FIRST:LAST, frame numbers from 0 with LAST >= FIRST, e.g. "
                     "--frames 0:99 or --frames 100: (got \"" + text + "\")");
  }
  return range;
}

// Accepts a plain whole number only: "8" gives 8, while "8x", "+8", " 8", an empty text and a
// number too large for int are all refused by the error code or the end pointer.
int ParseThreads(const std::string& text) {
  int value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size() || value < 1 || value > 1024) {
    throw UsageError("--threads takes a number from 1 to 1024 (got \"" + text + "\")");
  }
  return value;
}

// Takes megabytes and returns bytes, counting a megabyte as 2^20: "512" becomes 536870912. Parsing
// into an unsigned type makes from_chars refuse a minus sign by itself.
size_t ParseMemory(const std::string& text) {
  uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size() || value < 1 ||
      value > (uint64_t{1} << 24)) {
    throw UsageError("--memory takes megabytes, a number from 1 to 16777216 (got \"" + text +
                     "\")");
  }
  // The upper limit checked above keeps this shift in range where size_t has 64 bits: 2^24
  // megabytes become 2^44 bytes. The cast comes before the shift, so the shift is done in size_t.
  return static_cast<size_t>(value) << 20;
}

// Serves both --format and --raw; the option's name is passed in only so that the message can say
// which of them was wrong.
uint32_t ParseCode(const std::string& option, const std::string& text) {
  const auto code = ParseFormatCode(text);
  if (!code) {
    throw UsageError(option + " takes one of " + FormatNameList() + " (got \"" + text + "\")");
  }
  return *code;
}

// Expects one of the four segment option names, because whatever isn't one of the first three is
// taken as --merge-reports. A new segment command needs its own case here as well as in the
// caller's condition.
void SetSegmentCommand(const std::string& argument, SegmentCommand& command) {
  const SegmentCommand chosen = argument == "--keyframes" ? SegmentCommand::kKeyframes
                                : argument == "--segment" ? SegmentCommand::kSegment
                                : argument == "--join"    ? SegmentCommand::kJoin
                                                          : SegmentCommand::kMergeReports;
  // Giving the same command twice is harmless and passes; only two different ones clash.
  if (command != SegmentCommand::kNone && command != chosen) {
    throw UsageError("--keyframes, --segment, --join and --merge-reports go one at a time");
  }
  command = chosen;
}

// The file names of a segment command, each in its place.
void TakeSegmentFiles(std::vector<std::string>& names, ToolOptions& options) {
  // At this point options.output can only have come from -o or --output, since ParseCommandLine
  // hands over the bare names before giving them roles.
  if (!options.output.empty()) {
    if (options.segmentCommand != SegmentCommand::kSegment) {
      throw UsageError("-o and --output go with --segment alone: name the files in their places");
    }
    // Puts the -o name where the segment's name belongs, second after the input: {in.mov} with -o
    // seg.mov becomes {in.mov, seg.mov}. The minimum keeps the position inside an empty list,
    // where the name becomes the only entry and the count check below then refuses it. Two bare
    // names plus -o make three and are refused as well.
    names.insert(names.begin() + std::min<size_t>(names.size(), 1), options.output);
    options.output.clear();
  }
  switch (options.segmentCommand) {
    case SegmentCommand::kKeyframes:
      // The exact count matters, because names beyond the first would otherwise be dropped without
      // a word.
      if (names.size() != 1) {
        throw UsageError("--keyframes takes one input file");
      }
      options.input = names[0];
      return;
    case SegmentCommand::kSegment:
      // The range is tested only for being present. An open end such as "100:" passes here, and
      // whether FIRST is a key picture isn't examined.
      if (names.size() != 2 || !options.frames) {
        throw UsageError("--segment takes --frames FIRST:LAST, the input and the segment's name");
      }
      // Tested here because ParseCommandLine returns straight after this function and doesn't
      // reach its own test of --check against an output.
      if (options.quality.check) {
        throw UsageError("--segment writes video: leave out --check");
      }
      options.input = names[0];
      options.output = names[1];
      return;
    case SegmentCommand::kJoin:
      // Three is the least that makes sense: input, output and one segment. With in.mov out.mov
      // a.mov b.mov the parts become a.mov and b.mov, in the order given.
      if (names.size() < 3) {
        throw UsageError("--join takes the input, the output and the segments in order");
      }
      options.input = names[0];
      options.output = names[1];
      options.parts.assign(names.begin() + 2, names.end());
      return;
    case SegmentCommand::kMergeReports:
      if (names.size() < 2) {
        throw UsageError("--merge-reports takes the merged report's name and the segments' reports");
      }
      // The merged report's name comes first, unlike the other commands, whose first name is the
      // input. options.input is left untouched here.
      options.output = names[0];
      options.parts.assign(names.begin() + 1, names.end());
      return;
    case SegmentCommand::kNone:
      break;
  }
}

}  // namespace

// Throws UsageError at the first mistake it meets. For an option that sets a single value, a later
// use replaces an earlier one; --set, --codec-opt and --audio-opt add to a list instead.
ToolOptions ParseCommandLine(const std::vector<std::string>& arguments) {
  ToolOptions options;
  std::vector<std::string> positional;
  // Remembers that --size was seen, so the check after the loop can pair it with --raw without
  // reading a meaning into the width and height.
  bool sizeGiven = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    std::string argument = arguments[i];
    std::string attached;
    bool hasAttached = false;
    // Only names with two dashes are split at "=", so a file called a=b.mov stays whole. The split
    // is at the first "=": "--set=Luma Max=100" gives the option "--set" and the value "Luma
    // Max=100".
    if (argument.rfind("--", 0) == 0) {
      const size_t equals = argument.find('=');
      if (equals != std::string::npos) {
        attached = argument.substr(equals + 1);
        argument = argument.substr(0, equals);
        // Kept apart from the text itself so that "--codec=" counts as an empty value and doesn't
        // swallow the next argument.
        hasAttached = true;
      }
    }
    // Fetches the current option's value, from behind its "=" or from the next argument. The
    // second case moves the loop's own index, so the value isn't read again as an option. Call it
    // at most once per option, since a second call could eat a further argument; that is why
    // branches that quote the value in an error store it in text first.
    auto value = [&]() -> std::string {
      if (hasAttached) {
        return attached;
      }
      if (i + 1 >= arguments.size()) {
        throw UsageError(argument + " needs a value");
      }
      // The next argument is taken whatever it looks like, which lets "-o -" name standard output,
      // but also means "--codec --quiet" reads "--quiet" as the codec's name.
      return arguments[++i];
    };
    if (argument == "-h" || argument == "--help") {
      // Only notes the request and keeps parsing, so a bad option elsewhere on the line still
      // throws.
      options.help = true;
    } else if (argument == "--set") {
      options.assignments.push_back(value());
    } else if (argument == "--list-params") {
      options.listParameters = true;
    } else if (argument == "--format") {
      options.format = ParseCode(argument, value());
    } else if (argument == "--depth") {
      const std::string text = value();
      // The parser's empty result marks an unknown name, so the value is stored first and tested
      // straight after; the throw keeps the empty result from passing as "not given".
      options.depth = ParseSampleDepth(text);
      if (!options.depth) {
        throw UsageError("--depth takes 8, 16, half or float (got \"" + text + "\")");
      }
    } else if (argument == "--transfer") {
      const std::string text = value();
      options.transfer = ParseTransferKind(text);
      if (!options.transfer) {
        throw UsageError("--transfer takes pq, hlg or sdr (got \"" + text + "\")");
      }
    } else if (argument == "--hdr-composite") {
      options.hdrComposite = true;
    } else if (argument == "--field-order") {
      const std::string text = value();
      if (text == "tff") {
        options.fieldOrder = FieldOrder::kTopFirst;
      } else if (text == "bff") {
        options.fieldOrder = FieldOrder::kBottomFirst;
      } else if (text == "progressive") {
        options.fieldOrder = FieldOrder::kProgressive;
      } else {
        throw UsageError("--field-order takes tff, bff or progressive (got \"" + text + "\")");
      }
    } else if (argument == "--matrix") {
      const std::string text = value();
      if (text == "601") {
        options.matrix = YCbCrMatrix::kRec601;
        // Records that the matrix was chosen by hand, because options.matrix alone can't tell an
        // explicit choice from its initial value.
        options.matrixGiven = true;
      } else if (text == "709") {
        options.matrix = YCbCrMatrix::kRec709;
        options.matrixGiven = true;
      } else if (text == "2020") {
        options.matrix = YCbCrMatrix::kRec2020;
        options.matrixGiven = true;
      } else {
        throw UsageError("--matrix takes 601, 709 or 2020 (got \"" + text + "\")");
      }
    } else if (argument == "--raw") {
      options.rawFormat = ParseCode(argument, value());
    } else if (argument == "--size") {
      ParseFrameSize(value(), options.rawWidth, options.rawHeight);
      sizeGiven = true;
    } else if (argument == "--scope") {
      options.scopePath = value();
      // Elsewhere "-" stands for a standard stream, but the scope picture has to go to a named
      // file.
      if (options.scopePath.empty() || options.scopePath == "-") {
        throw UsageError("--scope takes a file name such as scope.png");
      }
    } else if (argument == "--report") {
      const std::string text = value();
      if (text == "text") {
        options.report = ReportStyle::kText;
      } else if (text == "json") {
        options.report = ReportStyle::kJson;
      } else if (text == "csv") {
        options.report = ReportStyle::kCsv;
      } else if (text == "none") {
        options.report = ReportStyle::kNone;
      } else {
        throw UsageError("--report takes text, json, csv or none (got \"" + text + "\")");
      }
    } else if (argument == "--threads") {
      // One number feeds both the program's own rendering and the encoder settings.
      options.threads = ParseThreads(value());
      options.encoder.threads = options.threads;  // the codec libraries too
    } else if (argument == "--memory") {
      options.memoryBudget = ParseMemory(value());
    } else if (argument == "--codec") {
      options.encoder.codec = value();
    } else if (argument == "--codec-opt") {
      options.encoder.options.push_back(ParseCodecOption(value()));
    } else if (argument == "--pix-fmt") {
      options.encoder.pixelFormat = value();
    } else if (argument == "--audio-codec") {
      options.encoder.audioCodec = value();
    } else if (argument == "--audio-opt") {
      // Uses the same parser as --codec-opt, with the option's name passed along.
      options.encoder.audioOptions.push_back(ParseCodecOption(value(), "--audio-opt"));
    } else if (argument == "--frames") {
      options.frames = ParseFrameRange(value());
    } else if (argument == "--on-error") {
      const std::string text = value();
      if (text != "stop" && text != "skip") {
        throw UsageError("--on-error takes stop or skip (got \"" + text + "\")");
      }
      // Assigned for both words, so a later "stop" undoes an earlier "skip".
      options.skipBadFrames = text == "skip";
    } else if (argument == "--keyframes" || argument == "--segment" || argument == "--join" ||
               argument == "--merge-reports") {
      // Only the command is noted here. Its file names arrive as bare names, possibly with options
      // between them, and are sorted out after the loop.
      SetSegmentCommand(argument, options.segmentCommand);
    } else if (argument == "--merged-output") {
      options.mergedOutputName = value();
    } else if (argument == "--progress") {
      options.progress = ProgressStyle::kAlways;
    } else if (argument == "-q" || argument == "--quiet") {
      options.progress = ProgressStyle::kNever;
    } else if (argument == "--version") {
      options.version = true;
    } else if (argument == "--module") {
      options.modulePath = value();
    } else if (argument == "-o" || argument == "--output") {
      options.output = value();
      if (options.output.empty()) {
        throw UsageError(argument + " needs a file name");
      }
    } else if (ParseQualityOption(argument, value, options.quality)) {
    } else if (argument.size() > 1 && argument[0] == '-' && argument != "-") {
      // Reached only after ParseQualityOption has declined the argument, so that test must stay
      // ahead of this one. A lone "-" is too short to match and falls through to the file names,
      // where it means a standard stream.
      throw UsageError("unknown option " + argument + " (see --help)");
    } else {
      positional.push_back(argument);
    }
  }
  // Has to wait until the loop ends, because --merged-output may stand before --merge-reports.
  if (!options.mergedOutputName.empty() &&
      options.segmentCommand != SegmentCommand::kMergeReports) {
    throw UsageError("--merged-output goes with --merge-reports");
  }
  // Segment commands leave here, so the limit of two names doesn't apply to them (--join takes
  // three or more), and neither do the checks further down. A rule that should hold for them as
  // well belongs above this point or in TakeSegmentFiles.
  if (options.segmentCommand != SegmentCommand::kNone) {
    TakeSegmentFiles(positional, options);
    return options;
  }
  if (positional.size() > 2) {
    throw UsageError("too many file names (see --help)");
  }
  if (!positional.empty()) {
    options.input = positional[0];
  }
  if (positional.size() == 2) {
    // A second bare name and -o both claim the output. One bare name with -o is fine: the bare
    // name is the input.
    if (!options.output.empty()) {
      throw UsageError("the output is named twice");
    }
    options.output = positional[1];
  }
  CheckQualityOptions(options.quality);
  // Must follow the step above, so that an output is caught whether it came from -o or as the
  // second bare name.
  if (options.quality.check && !options.output.empty()) {
    throw UsageError("--check writes no video: leave out the output");
  }
  // True when just one of the two was given; both or neither passes.
  if (options.rawFormat.has_value() != sizeGiven) {
    throw UsageError("--raw CODE and --size WIDTHxHEIGHT go together");
  }
  // "-" isn't empty, so raw frames from standard input pass.
  if (options.rawFormat && options.input.empty()) {
    throw UsageError("--raw needs an input file or \"-\"");
  }
  return options;
}

}  // namespace vltool
