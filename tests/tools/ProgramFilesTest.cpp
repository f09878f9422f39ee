// videolimiter and the user's files: what it writes never replaces its input
// or another of its outputs, a FIFO stays a FIFO, a run stopped by a signal
// (SIGKILL too) leaves no temporary file behind, a numbered sequence appears
// whole or not at all, and a failed write names the output and the reason.
#include <OpenImageIO/imageio.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/tools/FifoReader.h"
#include "tests/tools/ProgramRunner.h"

namespace vltool::testing {
namespace {

namespace fs = std::filesystem;

const std::string kHeader = "YUV4MPEG2 W8 H4 C444\n";

std::string Frames(int count) {
  std::string frames;
  for (int i = 0; i < count; ++i)
    frames += "FRAME\n" + std::string(8 * 4 * 3, static_cast<char>(16 + i));
  return frames;
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

pid_t StartProgram(const std::vector<std::string>& arguments, const fs::path& workDir, int stdinFd,
                   int stdoutFd, const fs::path& errPath) {
  return StartProgramAt(VL_PROGRAM_PATH, arguments, workDir, stdinFd, stdoutFd, errPath);
}

class ProgramFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    work_ = dir_ / "work";
    fs::create_directories(work_);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    struct stat status {};
    EXPECT_EQ(::stat("/dev/null", &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode)) << "/dev/null is no longer a device";
  }
  std::string At(const std::string& name) const { return (work_ / name).string(); }
  // The work folder's entries, hidden temporary files included.
  std::vector<std::string> Entries() const { return FolderEntries(work_); }
  // Whether a picture waits in a hidden folder of a sequence of pictures.
  bool PictureWaits() const {
    for (const auto& entry : fs::directory_iterator(work_)) {
      if (entry.path().filename().string().rfind(".vltmp-", 0) == 0 && entry.is_directory() &&
          !fs::is_empty(entry.path())) {
        return true;
      }
    }
    return false;
  }
  // Whether process `pid` holds a file open in the work folder (an unnamed
  // temporary shows as "work/#1234 (deleted)").
  bool WritesInWorkFolder(pid_t pid) const {
    std::error_code error;
    const fs::path folder = fs::canonical(work_);
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
      if (fs::read_symlink(fd.path(), error).parent_path() == folder) return true;
    }
    return false;
  }

  fs::path dir_;
  fs::path work_;  // what the program sees; its messages go beside it
};

TEST_F(ProgramFilesTest, AWrittenFileThatIsTheInputOrAnotherOutputIsRefusedFirst) {
  WriteText(work_ / "x.y4m", kHeader + Frames(1));
  ASSERT_EQ(RunProgram({"-o", At("test.png"), "--scope", At("test-scope.png")}, work_).exitCode, 0);
  const std::vector<std::string> before = Entries();
  const struct {
    std::vector<std::string> arguments;
    std::string stdinPath;
    const char* says;
  } cases[] = {
      {{"test.png", "out.png", "--scope", "./out.png"},
       "",
       "the scope picture ./out.png and the output out.png are the same file"},
      {{"-", "x.y4m"}, At("x.y4m"), "the output x.y4m is the input file"},
      {{"--raw", "vuya", "--size", "8x4", "-", "--scope", "x.y4m"},
       At("x.y4m"),
       "the scope picture x.y4m is the input file"},
      {{"x.y4m", "-"}, At("x.y4m"), "the output (standard output) is the input file"},
  };
  for (const auto& c : cases) {
    const std::string stdoutPath = c.arguments.back() == "-" ? At("x.y4m") : "";
    // Standard output opened for appending, as ">>" does: the input is still whole.
    const ProgramResult result = [&] {
      if (stdoutPath.empty()) return RunProgram(c.arguments, work_, c.stdinPath);
      const int out = ::open(stdoutPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      const pid_t pid = StartProgram(c.arguments, work_, in, out, dir_ / "err");
      ::close(out);
      ::close(in);
      ProgramResult r;
      r.exitCode = WaitForExit(pid);
      r.err = ReadWholeFile(dir_ / "err");
      return r;
    }();
    EXPECT_EQ(result.exitCode, 2) << c.says;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_EQ(Entries(), before) << c.says;
    EXPECT_EQ(ReadWholeFile(work_ / "x.y4m"), kHeader + Frames(1)) << c.says;
  }
}

// The stream reaches the FIFO's reader exactly as it reaches a file.
TEST_F(ProgramFilesTest, AFifoOutputIsStreamedToItsReader) {
  WriteText(work_ / "in.y4m", kHeader + Frames(3));
  ASSERT_EQ(RunProgram({"in.y4m", "file.y4m", "--report", "none"}, work_).exitCode, 0);
  ASSERT_EQ(::mkfifo((work_ / "fifo.y4m").c_str(), 0600), 0);
  std::atomic<bool> done{false};
  std::future<std::string> reader =
      std::async(std::launch::async, [&] { return ReadFifo(work_ / "fifo.y4m", done); });
  const ProgramResult result = RunProgram({"in.y4m", "fifo.y4m", "--report", "none"}, work_);
  done.store(true);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(reader.get(), ReadWholeFile(work_ / "file.y4m"));
  EXPECT_TRUE(fs::is_fifo(work_ / "fifo.y4m"));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"fifo.y4m", "file.y4m", "in.y4m"}));
}

// Stopped half way, the program removes its temporary files and dies of the
// signal, so its caller sees 128 + the signal's number (130, 143, 129); killed
// outright (SIGKILL), it leaves nothing either: the output's temporary file
// has no name. An old output stays as it was.
TEST_F(ProgramFilesTest, AStoppedRunLeavesNoTemporaryFile) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
    WriteText(work_ / "out.y4m", "old");
    int input[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    const std::string start = kHeader + Frames(1);
    ASSERT_EQ(::write(input[1], start.data(), start.size()), static_cast<ssize_t>(start.size()));
    const int out = ::open((dir_ / "stdout").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const pid_t pid =
        StartProgram({"-", "out.y4m", "--scope", "scope.png", "--highlight", "frame-%03d.png"},
                     work_, input[0], out, dir_ / "err");
    ASSERT_GT(pid, 0);
    ::close(input[0]);
    ::close(out);
    // The program waits for the next frame with its output begun and the
    // first frame's picture drawn in the pictures' hidden folder.
    const auto begun = [&] { return WritesInWorkFolder(pid) && PictureWaits(); };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!begun() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(begun()) << "the output never began";
    ::kill(pid, signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(input[1]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status) << " on signal " << signal;
    EXPECT_EQ(128 + WTERMSIG(status), 128 + signal);
    std::vector<std::string> left = Entries();
    if (signal == SIGKILL) {
      // No handler runs: the pictures' folder stays, the output leaves nothing.
      std::erase_if(left, [](const std::string& name) { return name.rfind(".vltmp-", 0) == 0; });
    }
    EXPECT_EQ(left, std::vector<std::string>{"out.y4m"}) << signal;
    EXPECT_EQ(ReadWholeFile(work_ / "out.y4m"), "old");
    fs::remove_all(work_);
    fs::create_directories(work_);
  }
}

// A reader that stops reading (head, a closed pager) ends the run with one
// line that says so, and nothing left behind.
TEST_F(ProgramFilesTest, AClosedStandardOutputEndsTheRunWithOneLine) {
  WriteText(work_ / "in.y4m", kHeader + Frames(4));
  int output[2];
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  ::close(output[0]);  // nobody reads
  const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t pid =
      StartProgram({"in.y4m", "-", "--scope", "scope.png"}, work_, in, output[1], dir_ / "err");
  ASSERT_GT(pid, 0);
  ::close(output[1]);
  ::close(in);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGPIPE);
  const std::string err = ReadWholeFile(dir_ / "err");
  EXPECT_EQ(err, "videolimiter: the output was closed before the end; stopped\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"in.y4m"});
}

// The report comes once the outputs are in place: a reader of the report that
// goes away costs no output, and the one line says what is true of it.
TEST_F(ProgramFilesTest, AReportCutShortSaysTheOutputIsWritten) {
  WriteText(work_ / "in.y4m", kHeader + Frames(4));
  ASSERT_EQ(RunProgram({"in.y4m", "whole.y4m", "--report", "none"}, work_).exitCode, 0);
  for (const bool ignored : {false, true}) {
    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    ::close(report[0]);  // nobody reads
    // An ignored SIGPIPE (as nohup leaves it) stays ignored in the program.
    struct sigaction previous {};
    struct sigaction ignore {};
    ignore.sa_handler = ignored ? SIG_IGN : SIG_DFL;
    ::sigaction(SIGPIPE, &ignore, &previous);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t pid = StartProgram({"in.y4m", "out.y4m"}, work_, in, report[1], dir_ / "err");
    ::sigaction(SIGPIPE, &previous, nullptr);
    ASSERT_GT(pid, 0);
    ::close(report[1]);
    ::close(in);
    const int exit = WaitForExit(pid);
    const std::string err = ReadWholeFile(dir_ / "err");
    if (ignored) {
      EXPECT_EQ(exit, 1);
      EXPECT_EQ(err,
                "videolimiter: cannot write the report to standard output: Broken pipe; out.y4m "
                "is written whole\n");
    } else {
      EXPECT_EQ(exit, 128 + SIGPIPE);
      EXPECT_EQ(err,
                "videolimiter: the report's reader closed before its end; out.y4m is "
                "written whole\n");
    }
    EXPECT_EQ(ReadWholeFile(work_ / "out.y4m"), ReadWholeFile(work_ / "whole.y4m"));
    fs::remove(work_ / "out.y4m");
  }
}

// A write that fails (here the file size limit stands for a full disk) is one
// line naming the output as the user gave it, never a temporary file, with
// the system's reason; nothing is left and an old output stays as it was.
TEST_F(ProgramFilesTest, AFailedWriteNamesTheOutputAndItsReason) {
  std::string frames;
  for (int i = 0; i < 64; ++i) frames += "FRAME\n" + std::string(64 * 32 * 3, '\x50');
  WriteText(work_ / "in.y4m", "YUV4MPEG2 W64 H32 C444\n" + frames);
  // Noise, so that each picture of a numbered sequence is past the limit.
  std::string noise;
  uint32_t state = 1;
  for (int i = 0; i < 4; ++i) {
    noise += "FRAME\n";
    for (int b = 0; b < 64 * 32 * 3; ++b) {
      state = state * 1664525u + 1013904223u;
      noise += static_cast<char>(16 + (state >> 24) % 220);
    }
  }
  WriteText(work_ / "noise.y4m", "YUV4MPEG2 W64 H32 C444\n" + noise);
  WriteText(work_ / "out.y4m", "old");
  WriteText(work_ / "out.exr", "old");
  const std::vector<std::string> before = Entries();
  const struct {
    std::vector<std::string> arguments;
    const char* says;
  } cases[] = {
      {{"in.y4m", "out.y4m"}, "videolimiter: cannot write out.y4m: File too large\n"},
      {{"-o", "out.exr"}, "videolimiter: cannot write out.exr: "},
      // A full disk in the middle of a sequence leaves none of its pictures.
      {{"noise.y4m", "seq-%03d.png"}, "videolimiter: cannot write seq-%03d.png: File too large\n"},
  };
  // Beyond the limit a write fails with EFBIG, once SIGXFSZ is ignored (as
  // the program inherits it).
  struct sigaction previous {};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &previous);
  for (const auto& c : cases) {
    std::vector<std::string> arguments{"--fsize=4096", VL_PROGRAM_PATH, "--report", "none"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ProgramResult result = RunProgramAt("/usr/bin/prlimit", arguments, work_);
    EXPECT_EQ(result.exitCode, 1) << c.says;
    EXPECT_EQ(result.err.rfind(c.says, 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.err.find(".vltmp"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("/proc/"), std::string::npos) << result.err;
    EXPECT_EQ(Entries(), before) << c.says;
  }
  ::sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_EQ(ReadWholeFile(work_ / "out.y4m"), "old");
  EXPECT_EQ(ReadWholeFile(work_ / "out.exr"), "old");
}

// A numbered sequence of pictures is one output: a run that fails on a later
// frame leaves none of its pictures, and the pictures there before, of the
// same names or not, stay as they were; a run that succeeds replaces them,
// keeping their mode.
TEST_F(ProgramFilesTest, ANumberedSequenceIsWrittenWholeOrNotAtAll) {
  const int width = 16;
  const int height = 8;
  for (int i = 0; i < 12; ++i) {
    const std::vector<uint8_t> rgb(width * height * 3, static_cast<uint8_t>(40 + 10 * i));
    auto out = OIIO::ImageOutput::create("png");
    ASSERT_TRUE(out);
    char name[32];
    std::snprintf(name, sizeof name, "in-%03d.png", i);
    ASSERT_TRUE(out->open(At(name), OIIO::ImageSpec(width, height, 3, OIIO::TypeDesc::UINT8)));
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, rgb.data()));
    ASSERT_TRUE(out->close());
  }
  const std::string whole = ReadWholeFile(work_ / "in-008.png");
  WriteText(work_ / "in-008.png", whole.substr(0, whole.size() / 2));
  // The written pictures are numbered as the input's, from 0.
  WriteText(work_ / "out-000.png", "old");
  ASSERT_EQ(::chmod((work_ / "out-000.png").c_str(), 0600), 0);
  WriteText(work_ / "out-012.png", "other");
  const std::vector<std::string> before = Entries();
  ProgramResult result = RunProgram({"--report", "none", "in-%03d.png", "out-%03d.png"}, work_);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("frame 8"), std::string::npos) << result.err;
  EXPECT_EQ(Entries(), before);
  EXPECT_EQ(ReadWholeFile(work_ / "out-000.png"), "old");

  WriteText(work_ / "in-008.png", whole);
  result = RunProgram({"--report", "none", "in-%03d.png", "out-%03d.png"}, work_);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  std::vector<std::string> written;
  for (const std::string& name : Entries()) {
    if (name.rfind("out-", 0) == 0) written.push_back(name);
  }
  EXPECT_EQ(written.size(), 13u);  // 12 and the other one
  EXPECT_EQ(ReadWholeFile(work_ / "out-012.png"), "other");
  EXPECT_NE(ReadWholeFile(work_ / "out-000.png"), "old");
  struct stat status {};
  ASSERT_EQ(::stat((work_ / "out-000.png").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  for (const std::string& name : Entries()) EXPECT_NE(name.rfind(".vltmp-", 0), 0u) << name;
}

// Many threads asked for, small memory allowed: the frames in flight follow
// the budget, not the thread count (1024 workers' stacks alone would not fit).
TEST_F(ProgramFilesTest, FramesInFlightKeepToTheMemoryBudget) {
  std::string stream = "YUV4MPEG2 W320 H180 C444p10\n";
  for (int i = 0; i < 64; ++i) stream += "FRAME\n" + std::string(320 * 180 * 3 * 2, '\x02');
  WriteText(work_ / "in.y4m", stream);
  const Command limited = WithDataLimit(
      size_t{400} << 20, {"--threads", "1024", "--memory", "24", "in.y4m", "out.y4m"});
  const ProgramResult result = RunProgramAt(limited.program, limited.arguments, work_);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(ReadWholeFile(work_ / "out.y4m").size(), stream.size());
}

// A picture file cut short or damaged is refused in one line of the program's
// own, with the library's reason in it, never read as if whole.
TEST_F(ProgramFilesTest, ACutOrDamagedPictureIsRefusedInOneLineWithItsReason) {
  const int width = 64;
  const int height = 48;
  std::vector<uint16_t> samples(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint16_t>(i * 977 % 65536);
  const struct {
    const char* name;
    int bits;
  } kinds[] = {{"p.png", 8}, {"p.jpg", 8}, {"p10.dpx", 10}, {"p12.dpx", 12}, {"p16.dpx", 16}};
  for (const auto& kind : kinds) {
    auto out = OIIO::ImageOutput::create(kind.name);
    ASSERT_TRUE(out);
    OIIO::ImageSpec desc(width, height, 3,
                         kind.bits == 8 ? OIIO::TypeDesc::UINT8 : OIIO::TypeDesc::UINT16);
    if (kind.bits != 8 && kind.bits != 16) desc.attribute("oiio:BitsPerSample", kind.bits);
    ASSERT_TRUE(out->open(At(kind.name), desc));
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT16, samples.data()));
    ASSERT_TRUE(out->close());
    const std::string whole = ReadWholeFile(work_ / kind.name);
    WriteText(work_ / (std::string("cut-") + kind.name), whole.substr(0, whole.size() / 2));
  }
  {
    std::string png = ReadWholeFile(work_ / "p.png");
    for (size_t i = png.size() / 2; i < png.size() / 2 + 40; ++i) png[i] ^= 0x55;
    WriteText(work_ / "damaged.png", png);
  }
  {
    // A header that declares more user data than 31 bits hold stopped the
    // image library (and the program with it) on an assertion.
    std::string dpx = ReadWholeFile(work_ / "p10.dpx");
    const bool bigEndian = dpx.compare(0, 4, "SDPX") == 0;
    const unsigned char size[4] = {0x80, 0, 0, 6};
    for (int i = 0; i < 4; ++i) dpx[32 + i] = static_cast<char>(size[bigEndian ? i : 3 - i]);
    WriteText(work_ / "user.dpx", dpx);
    // A descriptor the format does not define: the library freed memory it
    // never had.
    std::string odd = ReadWholeFile(work_ / "p10.dpx");
    odd[800] = 49;
    WriteText(work_ / "odd.dpx", odd.substr(0, 2000));
  }
  const std::vector<std::string> inputs = Entries();
  const struct {
    const char* input;
    const char* says;
  } cases[] = {
      {"user.dpx", "cannot read user.dpx: the DPX header is damaged (it declares 2147483654 bytes"},
      {"odd.dpx",
       "cannot read odd.dpx: the DPX header is damaged (its picture has the undefined descriptor "
       "49)"},
      {"cut-p.png", "cannot read cut-p.png: the file is cut short (its IDAT chunk at byte "},
      {"damaged.png", "cannot read damaged.png: "},
      {"cut-p.jpg", "cannot read cut-p.jpg: JPEG error: Premature end of JPEG file"},
      {"cut-p10.dpx", "cannot read cut-p10.dpx: the file is cut short"},
      {"cut-p12.dpx", "cannot read cut-p12.dpx: the file is cut short"},
      {"cut-p16.dpx", "cannot read cut-p16.dpx: the file is cut short"},
  };
  for (const auto& c : cases) {
    const ProgramResult result = RunProgram({c.input, "out.png"}, work_);
    EXPECT_EQ(result.exitCode, 1) << c.input;
    EXPECT_EQ(result.err.rfind(std::string("videolimiter: ") + c.says, 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.err.find("libpng"), std::string::npos) << result.err;
    EXPECT_EQ(Entries(), inputs) << c.input;
  }
  for (const auto& kind : kinds) {
    EXPECT_EQ(RunProgram({kind.name, "out.png", "--report", "none"}, work_).exitCode, 0);
  }
}

// A PNG chunk: length (as declared), type, data, check sum.
std::string PngChunk(const std::string& type, const std::string& data, uint32_t declared) {
  std::string chunk(4, '\0');
  for (int i = 0; i < 4; ++i) chunk[i] = static_cast<char>(declared >> (24 - 8 * i));
  chunk += type + data;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4),
                    static_cast<uInt>(chunk.size() - 4));
  for (int i = 0; i < 4; ++i) chunk += static_cast<char>(crc >> (24 - 8 * i));
  return chunk;
}

std::string PngChunk(const std::string& type, const std::string& data) {
  return PngChunk(type, data, static_cast<uint32_t>(data.size()));
}

// `count` zero bytes, deflated a piece at a time.
std::string DeflatedZeros(size_t count) {
  z_stream stream{};
  EXPECT_EQ(deflateInit(&stream, 1), Z_OK);
  const std::string zeros(size_t{1} << 20, '\0');
  std::string out;
  std::vector<unsigned char> piece(1 << 16);
  for (size_t done = 0;;) {
    const size_t take = std::min(zeros.size(), count - done);
    done += take;
    const bool last = done == count;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    stream.avail_in = static_cast<uInt>(take);
    do {
      stream.next_out = piece.data();
      stream.avail_out = static_cast<uInt>(piece.size());
      deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
      out.append(reinterpret_cast<char*>(piece.data()), piece.size() - stream.avail_out);
    } while (stream.avail_out == 0);
    if (last) break;
  }
  deflateEnd(&stream);
  return out;
}

// Text or a header attribute that declares far more bytes than the file holds
// is refused, naming it, before the image library takes memory for it (a
// 2 GiB text chunk in a file of a few hundred bytes took 2.2 GB); so is more
// metadata than a picture has any need of. Text that inflates to far more
// than the file reads in the memory its picture needs.
TEST_F(ProgramFilesTest, MetadataIsReadOnlyAsFarAsTheFileHoldsIt) {
  const std::vector<uint8_t> grey(8 * 8 * 3, 128);
  for (const char* name : {"p.png", "p.exr"}) {
    auto out = OIIO::ImageOutput::create(name);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->open(At(name), OIIO::ImageSpec(8, 8, 3, OIIO::TypeDesc::UINT8)));
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, grey.data()));
    ASSERT_TRUE(out->close());
  }
  const std::string png = ReadWholeFile(work_ / "p.png");
  const std::string exr = ReadWholeFile(work_ / "p.exr");
  // Each piece goes right after the PNG's header chunk (byte 33) or the
  // EXR's version (byte 8).
  auto withChunks = [&](const std::string& chunks) {
    return png.substr(0, 33) + chunks + png.substr(33);
  };
  const uint32_t huge = 0x7fffffff;
  WriteText(work_ / "text.png", withChunks(PngChunk("tEXt", "Comment", huge)));
  WriteText(work_ / "ztext.png", withChunks(PngChunk("zTXt", "Comment", huge)));
  WriteText(work_ / "itext.png", withChunks(PngChunk("iTXt", "Comment", huge)));
  WriteText(work_ / "string.exr", exr.substr(0, 8) +
                                      std::string("comments\0string\0\xff\xff\xff\x7f", 20) +
                                      "text" + exr.substr(8));
  const std::string nineMiB = "Comment" + std::string(1, '\0') + std::string(9 << 20, 'x');
  WriteText(work_ / "much.png", withChunks(PngChunk("tEXt", nineMiB) + PngChunk("tEXt", nineMiB)));
  WriteText(work_ / "inflating.png",
            withChunks(PngChunk(
                "zTXt", "Comment" + std::string(2, '\0') + DeflatedZeros(size_t{512} << 20))));
  const struct {
    const char* input;
    std::string says;  // empty: read
  } cases[] = {
      {"text.png",
       "cannot read text.png: the file is cut short (its tEXt chunk at byte 33 declares 2147483647 "
       "bytes"},
      {"ztext.png",
       "cannot read ztext.png: the file is cut short (its zTXt chunk at byte 33 declares "
       "2147483647 bytes"},
      {"itext.png",
       "cannot read itext.png: the file is cut short (its iTXt chunk at byte 33 declares "
       "2147483647 bytes"},
      {"string.exr",
       "cannot read string.exr: the file is cut short (its header attribute comments at byte 8 "
       "declares 2147483647 bytes"},
      {"much.png",
       "cannot read much.png: the PNG's metadata is too large (its tEXt chunk at byte " +
           std::to_string(33 + 12 + nineMiB.size()) + " declares " +
           std::to_string(nineMiB.size()) + " bytes, which take it past the 16777216 bytes read)"},
      {"inflating.png", ""},
  };
  for (const auto& c : cases) {
    const Command limited =
        WithDataLimit(size_t{256} << 20, {"--check", c.input, "--report", "none"});
    const ProgramResult result = RunProgramAt(limited.program, limited.arguments, work_);
    if (c.says.empty()) {
      EXPECT_EQ(result.exitCode, 0) << c.input << ": " << result.err;
      continue;
    }
    EXPECT_EQ(result.exitCode, 1) << c.input;
    EXPECT_EQ(result.err.rfind("videolimiter: " + c.says, 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
}

// The program run in `workDir` as RunProgramAt does, but stopped (exit code -1)
// when it has not ended within a minute: a program that blocks must fail the
// test, not hang it.
ProgramResult RunWithin(const std::string& program, const std::vector<std::string>& arguments,
                        const fs::path& workDir, const fs::path& errPath) {
  const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int out =
      ::open((errPath.string() + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t pid = StartProgramAt(program, arguments, workDir, in, out, errPath);
  ::close(in);
  ::close(out);
  ProgramResult result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  int status = 0;
  while (pid > 0 && ::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      result.err = "still running after a minute";
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadWholeFile(errPath.string() + ".out");
  result.err = ReadWholeFile(errPath);
  return result;
}

// A module (or the program's image library) is loaded only from a regular
// file whose every segment the file holds: a copy cut short stopped the
// program with SIGBUS and no message, a FIFO kept it waiting forever, and a
// name without a slash loaded whatever library of that name the system's
// search path has.
TEST_F(ProgramFilesTest, AModuleIsLoadedOnlyFromAWholeRegularFileByItsPath) {
  const std::string module = ReadWholeFile(VL_MODULE_PATH);
  WriteText(work_ / "cut.so", module.substr(0, 100000));  // inside its code
  WriteText(work_ / "last.so", module.substr(0, module.size() - 1));
  WriteText(work_ / "header.so", module.substr(0, 40));
  WriteText(work_ / "module.so", module);
  ASSERT_EQ(::mkfifo((work_ / "fifo.so").c_str(), 0600), 0);
  // A copy of the program with a cut copy of its image library beside it.
  const fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  fs::copy_file(VL_PROGRAM_PATH, bin / "videolimiter");
  const std::string images = ReadWholeFile(VL_IMAGE_LIBRARY_PATH);
  const fs::path cutImages = bin / fs::path(VL_IMAGE_LIBRARY_PATH).filename();
  WriteText(cutImages, images.substr(0, images.size() / 2));
  WriteText(work_ / "p.y4m", kHeader + Frames(1));
  const struct {
    std::string program;
    std::vector<std::string> arguments;
    std::string says;  // empty: loaded
  } cases[] = {
      {VL_PROGRAM_PATH,
       {"--module", At("cut.so"), "--list-params"},
       "cannot load module " + At("cut.so") + ": the file is cut short (its segment "},
      {VL_PROGRAM_PATH,
       {"--module", At("last.so"), "--list-params"},
       "cannot load module " + At("last.so") +
           ": the file is cut short (its section header table ends at byte " +
           std::to_string(module.size()) + ", the file has " + std::to_string(module.size() - 1)},
      {VL_PROGRAM_PATH,
       {"--module", At("header.so"), "--list-params"},
       "cannot load module " + At("header.so") +
           ": the file is cut short (40 of the 64 bytes of its ELF header)"},
      {VL_PROGRAM_PATH,
       {"--module", At("fifo.so"), "--list-params"},
       "cannot load module " + At("fifo.so") + ": it is not a regular file (a FIFO)"},
      {VL_PROGRAM_PATH,
       {"--module", "libz.so.1", "--list-params"},
       "cannot load module libz.so.1: no such file"},
      {VL_PROGRAM_PATH, {"--module", "module.so", "--list-params"}, ""},
      {(bin / "videolimiter").string(),
       {"p.y4m", "--scope", "scope.png"},
       "cannot load the image library " + cutImages.string() + ": the file is cut short"},
  };
  for (const auto& c : cases) {
    const ProgramResult result = RunWithin(c.program, c.arguments, work_, dir_ / "err");
    if (c.says.empty()) {
      EXPECT_EQ(result.exitCode, 0) << result.err;
      continue;
    }
    EXPECT_EQ(result.exitCode, 1) << c.says << ": " << result.err;
    EXPECT_EQ(result.err.rfind("videolimiter: " + c.says, 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
}

// A file that its own reader refuses is not offered to every other reader the
// image library has: some of them stop the program on bytes that are none of
// theirs (this Radiance header cut short made the RLA reader abort).
TEST_F(ProgramFilesTest, AFileIsReadOnlyByTheReaderItsNameAsksFor) {
  using namespace std::string_view_literals;
  const struct {
    size_t at;
    std::string_view bytes;
  } runs[] = {
      {0, "\x23\x3f\x52\x41\x44\x49\x41\x4e\x43\x45\x0a"sv},
      {19, "\x03\x58\x50\x74\x5f\x02"sv},
      {32, "\x0a"sv},
      {48, "\x58\x20\x37"sv},
      {63, "\xe6\x26\x4c\x80\xc0\x66\xd1\xe6\x80"sv},
      {112, "\x7f\x07"sv},
      {117, "\x05"sv},
      {178, "\x1a\x0c\x70\x81\x81\x6e\x44\x20\x17\x0a\xa9\x00\x74"sv},
      {232, "\x1a\x0c\x70\x81\x81\x6e\x44\x20\x17\x0a\xa9\x00\x74"sv},
      {262, "\x1a\x0c\x70\x81\x81\x6e\x44\x20\x17\x0a\xa9\x00\x74\x00\xc0\x7f\x07"sv},
      {282, "\x05"sv},
      {368, "\x1a\x0c\x70\x81\x81\x6e\x44\x20\x17\x0a\xa9\x00\x74"sv},
      {421, "\x81\x81\x6e\x44\x20\x17\x0a\xa9\x00\x74"sv},
      {485, "\x1a\x0c\x70\x81\x81\x6e\x44\x20\x17\x0a\xa9\x00\x74"sv},
      {539, "\x1a\x0c\x70\x81\x81\x6e\x44\x20\x17\x0a\xa9\x00\x74"sv},
      {569, "\x1a\x0c\x70\x81\x81\x6e\x44\x20\x17\x0a\xa9\x00\x74\x00\xc0\x7f\x07"sv},
      {589, "\x05"sv},
      {681, "\x1a\x0c\x70\x81\x81\x6e\x44\x20\x17\x0a\xa9\x00\x74"sv},
      {734, "\x81\x81\x6e\x44\x20\x17\x0a\xa9\x00\x74"sv},
  };
  std::string hdr(744, '\0');
  for (const auto& run : runs) hdr.replace(run.at, run.bytes.size(), run.bytes);
  WriteText(work_ / "cut.hdr", hdr);
  {
    auto out = OIIO::ImageOutput::create("p.png");
    ASSERT_TRUE(out);
    const std::vector<uint8_t> grey(4 * 3 * 3, 128);
    ASSERT_TRUE(out->open(At("p.jpg"), OIIO::ImageSpec(4, 3, 3, OIIO::TypeDesc::UINT8)));
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, grey.data()));
    ASSERT_TRUE(out->close());
  }
  const struct {
    const char* input;
    const char* says;
  } cases[] = {
      {"cut.hdr", "cannot read cut.hdr: RGBE read error"},
      {"p.jpg", "cannot read p.jpg: \"p.jpg\" is not a JPEG file"},  // a PNG under another name
  };
  for (const auto& c : cases) {
    const ProgramResult result = RunProgram({c.input, "out.png"}, work_);
    EXPECT_EQ(result.exitCode, 1) << c.input;
    EXPECT_EQ(result.err.rfind(std::string("videolimiter: ") + c.says, 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
}

}  // namespace
}  // namespace vltool::testing
