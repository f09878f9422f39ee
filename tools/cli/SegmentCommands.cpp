/*
 * Dispatches the one-shot segment commands and returns the success code; failures leave as
 * ToolError. The key picture list goes to standard output as one line of JSON, while the join and
 * the merged report go through an OutputFile. Both of those refuse an output that clashes with an
 * input before the OutputFile is made, and commit it last, so an exception on the way skips the
 * commit.
 */
#include "tools/cli/SegmentCommands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tools/frame/ToolError.h"
#include "tools/measure/ReportMerge.h"
#include "tools/measure/ReportReader.h"
#include "tools/media/FileIdentity.h"
#include "tools/media/KeyframeList.h"
#include "tools/media/OutputFile.h"
#include "tools/media/SegmentJoin.h"

namespace vltool {

namespace {

// {"frames": 200, "frameRate": "25/1", "keyframes": [0, 25, ...], "intraOnly": false}
std::string KeyframeJson(const KeyframeList& list) {
  std::string s = "{\"frames\": " + std::to_string(list.frames) + ", \"frameRate\": \"" +
                  std::to_string(list.rateNum) + "/" + std::to_string(list.rateDen) +
                  "\", \"keyframes\": [";
  for (size_t i = 0; i < list.keyframes.size(); ++i) {
    // The separator goes before each entry but the first: 0 and 25 give "0, 25", and an empty list
    // gives "[]".
    s += (i == 0 ? "" : ", ") + std::to_string(list.keyframes[i]);
  }
  return s + "], \"intraOnly\": " + (list.intraOnly ? "true" : "false") + "}\n";
}

void PrintOut(const std::string& text) {
  // Cleared so that a stale code is not reported; if the failure sets none, EIO stands in.
  errno = 0;
  std::fputs(text.c_str(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    throw ToolError(std::string("cannot write to standard output: ") +
                    std::strerror(errno != 0 ? errno : EIO));
  }
}

std::string ReadWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    throw ToolError("cannot read " + path + ": " + std::strerror(errno));
  }
  std::ostringstream text;
  // An empty file sets the fail bit on text, not on file, so it yields an empty string instead of
  // an error.
  text << file.rdbuf();
  if (file.bad()) {
    throw ToolError("cannot read " + path + ": " + std::strerror(errno));
  }
  return text.str();
}

int Join(const ToolOptions& options) {
  RefuseClashingFiles({"the input", options.input}, {{"the output", options.output}});
  for (const std::string& part : options.parts) {
    RefuseClashingFiles({"the segment " + part, part}, {{"the output", options.output}});
  }
  OutputFile output(options.output);
  JoinRequest request;
  request.input = options.input;
  request.segments = options.parts;
  request.outputName = output.name();
  request.writePath = output.path();
  request.encoder = options.encoder;
  JoinSegments(request);
  output.Commit();
  return kExitSuccess;
}

int Merge(const ToolOptions& options) {
  std::vector<SegmentReport> parts;
  for (const std::string& path : options.parts) {
    RefuseClashingFiles({"the report " + path, path}, {{"the merged report", options.output}});
    // The path goes along with each report, in the order of options.parts.
    parts.push_back({path, ReadJsonReport(ReadWhole(path), path)});
  }
  QualityReport whole = MergeReports(parts);
  // The given name only replaces one already there; a merged report without an output name stays
  // without.
  if (!options.mergedOutputName.empty() && !whole.output.name.empty()) {
    whole.output.name = options.mergedOutputName;
  }
  // Reading, merging and formatting are done before the output is opened, so a bad report throws
  // first.
  const std::string text = whole.Json();
  OutputFile output(options.output);
  std::FILE* stream = output.stream();
  if (std::fwrite(text.data(), 1, text.size(), stream) != text.size()) {
    throw ToolError("cannot write " + output.displayName() + ": " + std::strerror(errno));
  }
  output.Commit();
  return kExitSuccess;
}

}  // namespace

int RunSegmentCommand(const ToolOptions& options) {
  switch (options.segmentCommand) {
    case SegmentCommand::kKeyframes:
      PrintOut(KeyframeJson(ListKeyframes(options.input)));
      return kExitSuccess;
    case SegmentCommand::kJoin:
      return Join(options);
    case SegmentCommand::kMergeReports:
      return Merge(options);
    // Neither is carried out here; both fall through to the success code.
    case SegmentCommand::kSegment:
    case SegmentCommand::kNone:
      break;
  }
  return kExitSuccess;
}

}  // namespace vltool
