// A test's own folder for media made with the ffmpeg program, run through the
// built program and examined with ffprobe: the base of the tests on video files.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/tools/ProgramRunner.h"

namespace vltool::testing {

// How FrameTimes lists the pictures' times.
enum class TimeOrder {
  AsProbed,  // as ffprobe gives the decoded pictures
  Sorted,    // earliest first
};

class MediaTestFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "ffmpeg is not installed (Debian package ffmpeg)";
    dir_ = MakeScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  std::string At(const std::string& name) const { return (dir_ / name).string(); }

  // Runs a shell command in the folder; its standard output.
  std::string Capture(const std::string& command) {
    const std::string out = At(".capture");
    const int code =
        std::system(("cd '" + dir_.string() + "' && " + command + " > '" + out + "'").c_str());
    EXPECT_EQ(code, 0) << command;
    std::string text = ReadWholeFile(out);
    std::filesystem::remove(out);
    return text;
  }

  void Ffmpeg(const std::string& arguments) {
    Capture("ffmpeg -hide_banner -loglevel error -nostdin -y " + arguments);
  }

  // Each picture's presentation time in seconds as ffprobe writes it, one a line.
  std::string FrameTimes(const std::string& file, TimeOrder order = TimeOrder::AsProbed) {
    const std::string text = Capture(
        "ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 '" + file +
        "'");
    // Side data of a frame (an MPEG-2 group's timecode) may add lines and
    // separators of its own.
    std::vector<std::string> times;
    const std::regex time(R"((^|\n)(-?[0-9]+\.[0-9]+))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), time);
         it != std::sregex_iterator(); ++it) {
      times.push_back((*it)[2].str());
    }
    if (order == TimeOrder::Sorted) {
      std::stable_sort(times.begin(), times.end(), [](const std::string& a, const std::string& b) {
        return std::stod(a) < std::stod(b);
      });
    }
    std::string lines;
    for (const std::string& t : times) lines += t + "\n";
    return lines;
  }

  ProgramResult Run(const std::vector<std::string>& arguments) {
    return RunProgram(arguments, dir_);
  }

  std::filesystem::path dir_;
};

}  // namespace vltool::testing
