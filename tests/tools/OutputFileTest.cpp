// Outputs: regular files appear whole through a temporary in the folder of the
// file finally written (unnamed where the file system has such files), keep
// the mode and owner of the file they replace; devices, FIFOs and sockets are
// written as streams; a file is known by its identity, not by how its name is
// spelt.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "tests/tools/FifoReader.h"
#include "tools/frame/ToolError.h"
#include "tools/media/FileIdentity.h"
#include "tools/media/OutputFile.h"

namespace vltool {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The folder a temporary file is in: by its name, or for an unnamed one
// ("/proc/self/fd/N") by what the system says of it ("/dir/#1234 (deleted)").
fs::path FolderOfTemporary(const std::string& path) {
  const fs::path file =
      path.rfind("/proc/self/fd/", 0) == 0 ? fs::read_symlink(path) : fs::path(path);
  return file.parent_path();
}

// Whether the file system of `dir` makes unnamed files.
bool MakesUnnamedFiles(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("videolimiter-output-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "elsewhere");
  }
  void TearDown() override {
    fs::remove_all(dir_);
    // Nothing here ever writes to a system device; make sure of it.
    struct stat status {};
    EXPECT_EQ(::stat("/dev/null", &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode)) << "/dev/null is no longer a device";
  }
  std::vector<std::string> Entries(const fs::path& dir) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path dir_;
};

TEST_F(OutputFileTest, AppearsOnlyWhenCommittedAndReplacesAnOldFileWhole) {
  const fs::path target = dir_ / "out.y4m";
  {
    std::ofstream(target) << "old";
    OutputFile output(target.string());
    EXPECT_FALSE(output.isStream());
    EXPECT_EQ(FolderOfTemporary(output.path()), dir_);
    std::fputs("new", output.stream());
    // The old file, elsewhere/, and the temporary one unless it has no name.
    EXPECT_EQ(Entries(dir_).size(), MakesUnnamedFiles(dir_) ? 2u : 3u);
    // Not committed: a failure on the way leaves the old file as it was.
  }
  EXPECT_EQ(Entries(dir_), (std::vector<std::string>{"elsewhere", "out.y4m"}));
  EXPECT_EQ(ReadText(target), "old");
  {
    OutputFile output(target.string());
    std::fputs("new", output.stream());
    output.Commit();
  }
  EXPECT_EQ(ReadText(target), "new");
  EXPECT_EQ(Entries(dir_), (std::vector<std::string>{"elsewhere", "out.y4m"}));
}

// A writer that opens the file by name (an image library, a muxer) gets the
// temporary, created and empty; the same rename puts it in place.
TEST_F(OutputFileTest, AWriterMayOpenThePathItself) {
  const fs::path target = dir_ / "out.png";
  OutputFile output(target.string());
  const std::string path = output.path();
  EXPECT_TRUE(fs::is_regular_file(path));
  EXPECT_EQ(fs::file_size(path), 0u);
  std::ofstream(path, std::ios::binary) << "picture";
  EXPECT_FALSE(fs::exists(target));
  output.Commit();
  EXPECT_EQ(ReadText(target), "picture");
  EXPECT_FALSE(fs::exists(path));
}

// Private while written; in place, a replaced file keeps its mode, and owner
// and group where the process may set them (as root here), and a new one has
// the mode the umask leaves of 0666.
TEST_F(OutputFileTest, AReplacedFileKeepsItsModeAndOwnerAndANewOneFollowsTheUmask) {
  const bool root = ::geteuid() == 0;
  const struct {
    mode_t umask;
    mode_t oldMode;  // 0: no file yet
    mode_t mode;
  } cases[] = {
      {022, 0, 0644},    {077, 0, 0600},    {002, 0, 0664},     // new files
      {022, 0600, 0600}, {022, 0640, 0640}, {077, 0755, 0755},  // replaced ones
      {0, 0604, 0604},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path target = dir_ / ("out" + std::to_string(n++) + ".y4m");
    if (c.oldMode != 0) {
      std::ofstream(target) << "old";
      ASSERT_EQ(::chmod(target.c_str(), c.oldMode), 0);
      if (root) {
        ASSERT_EQ(::chown(target.c_str(), 1234, 1234), 0);
      }
    }
    const mode_t previous = ::umask(c.umask);
    {
      OutputFile output(target.string());
      std::fputs("new", output.stream());
      struct stat written {};
      ASSERT_EQ(::fstat(output.fd(), &written), 0);
      EXPECT_EQ(written.st_mode & 07777, 0600u) << target;
      output.Commit();
    }
    ::umask(previous);
    struct stat status {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    EXPECT_EQ(ReadText(target), "new");
    EXPECT_EQ(status.st_mode & 07777, c.mode) << target;
    const bool kept = c.oldMode != 0 && root;
    EXPECT_EQ(status.st_uid, kept ? 1234u : ::geteuid()) << target;
    EXPECT_EQ(status.st_gid, kept ? 1234u : ::getegid()) << target;
  }
}

// The temporary file's name, where it has one, is short: any name the folder
// takes is an output name, new or replaced.
TEST_F(OutputFileTest, ANameAsLongAsTheFolderAllowsIsWritten) {
  const fs::path target = dir_ / (std::string(251, 'a') + ".y4m");  // 255 bytes
  for (const char* text : {"first", "second"}) {
    OutputFile output(target.string());
    std::fputs(text, output.stream());
    output.Commit();
    EXPECT_EQ(ReadText(target), text);
  }
  EXPECT_EQ(Entries(dir_).size(), 2u);
}

// Writing through a symbolic link writes its target, which stays where it is,
// and the link stays a link; a dangling link gets its target made.
TEST_F(OutputFileTest, ASymbolicLinkHasItsTargetWritten) {
  const fs::path target = dir_ / "elsewhere" / "real.y4m";
  std::ofstream(target) << "old";
  fs::create_symlink("elsewhere/real.y4m", dir_ / "link.y4m");
  fs::create_symlink(dir_ / "elsewhere" / "new.y4m", dir_ / "dangling.y4m");
  for (const char* link : {"link.y4m", "dangling.y4m"}) {
    OutputFile output((dir_ / link).string());
    EXPECT_EQ(FolderOfTemporary(output.path()), dir_ / "elsewhere") << link;
    std::fputs(link, output.stream());
    output.Commit();
    EXPECT_TRUE(fs::is_symlink(dir_ / link));
  }
  EXPECT_EQ(ReadText(target), "link.y4m");
  EXPECT_EQ(ReadText(dir_ / "elsewhere" / "new.y4m"), "dangling.y4m");
  EXPECT_EQ(Entries(dir_ / "elsewhere"), (std::vector<std::string>{"new.y4m", "real.y4m"}));
  EXPECT_EQ(Entries(dir_), (std::vector<std::string>{"dangling.y4m", "elsewhere", "link.y4m"}));
}

// A FIFO is written as a stream, for its reader, and stays a FIFO.
TEST_F(OutputFileTest, AFifoIsWrittenDirectly) {
  const fs::path fifo = dir_ / "pipe.y4m";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(fifo, dir_ / "link.y4m");
  for (const char* name : {"pipe.y4m", "link.y4m"}) {
    std::atomic<bool> done{false};
    std::future<std::string> reader =
        std::async(std::launch::async, [&] { return testing::ReadFifo(fifo, done); });
    {
      OutputFile output((dir_ / name).string());
      EXPECT_TRUE(output.isStream());
      EXPECT_EQ(output.path(), fifo.string());
      std::fputs("frames", output.stream());
      output.Commit();
    }
    done.store(true);
    EXPECT_EQ(reader.get(), "frames") << name;
    EXPECT_TRUE(fs::is_fifo(fifo));
  }
  EXPECT_EQ(Entries(dir_), (std::vector<std::string>{"elsewhere", "link.y4m", "pipe.y4m"}));
}

// A terminal device (a pseudo-terminal made here, never a system device) is
// written directly and stays a device.
TEST_F(OutputFileTest, ADeviceIsWrittenDirectly) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string device = ::ptsname(master);
  const int slave = ::open(device.c_str(), O_RDWR | O_NOCTTY);  // keeps the terminal open
  ASSERT_GE(slave, 0);
  termios raw{};
  ASSERT_EQ(::tcgetattr(slave, &raw), 0);
  ::cfmakeraw(&raw);
  ASSERT_EQ(::tcsetattr(slave, TCSANOW, &raw), 0);
  fs::create_symlink(device, dir_ / "terminal.y4m");
  {
    OutputFile output((dir_ / "terminal.y4m").string());
    EXPECT_TRUE(output.isStream());
    const char text[] = "FRAME\n";
    ASSERT_EQ(::write(output.fd(), text, 6), 6);
    output.Commit();
  }
  char got[16] = {};
  EXPECT_EQ(::read(master, got, sizeof got), 6);
  EXPECT_STREQ(got, "FRAME\n");
  EXPECT_TRUE(fs::is_character_file(device));
  EXPECT_TRUE(fs::is_symlink(dir_ / "terminal.y4m"));
  ::close(slave);
  ::close(master);
}

// A listening socket is written through a connection.
TEST_F(OutputFileTest, ASocketIsWrittenThroughAConnection) {
  const fs::path socketPath = dir_ / "s";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  {
    OutputFile output(socketPath.string());
    EXPECT_TRUE(output.isStream());
    std::fputs("frames", output.stream());
    output.Commit();
  }
  const int connection = ::accept(listener, nullptr, nullptr);
  char got[16] = {};
  EXPECT_EQ(::read(connection, got, sizeof got), 6);
  EXPECT_STREQ(got, "frames");
  EXPECT_TRUE(fs::is_socket(socketPath));
  ::close(connection);
  ::close(listener);
}

TEST_F(OutputFileTest, AFailedWriteIsAnErrorWithItsReason) {
  EXPECT_THROW(OutputFile((dir_ / "elsewhere").string()), ToolError);
  OutputFile missingFolder((dir_ / "no-such-folder" / "out.y4m").string());
  try {
    missingFolder.stream();
    ADD_FAILURE() << "wrote into a folder that does not exist";
  } catch (const ToolError& e) {
    EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos)
        << e.what();
  }
}

// Files are compared as files: spellings, symbolic and hard links of one file
// are one; names not taken yet are one when they would make the same file.
TEST_F(OutputFileTest, ClashingFilesAreRefusedByIdentity) {
  const fs::path input = dir_ / "in.png";
  std::ofstream(input) << "picture";
  fs::create_symlink(input, dir_ / "alias.png");
  fs::create_hard_link(input, dir_ / "hard.png");
  fs::create_symlink("elsewhere/new.png", dir_ / "dangling.png");
  const std::string in = input.string();
  const std::string dot = (dir_ / "." / "in.png").string();
  const std::string out = (dir_ / "out.png").string();
  const std::string dotOut = (dir_ / "elsewhere" / ".." / "out.png").string();
  const std::string newPng = (dir_ / "elsewhere" / "new.png").string();
  const std::string dangling = (dir_ / "dangling.png").string();
  const struct {
    std::string input;
    std::vector<std::string> written;
    const char* says;  // null: no clash
  } cases[] = {
      {in, {(dir_ / "alias.png").string()}, "is the input file"},
      {in, {dot}, "is the input file"},
      {in, {(dir_ / "hard.png").string()}, "is the input file"},
      {in, {out, dot}, "the scope picture"},
      {in, {out, dotOut}, "are the same file"},
      {in, {dangling, newPng}, "are the same file"},
      {in, {out, (dir_ / "scope.png").string()}, nullptr},
      {in, {out, ""}, nullptr},
      {"-", {"-"}, nullptr},  // stdin and stdout of a test are no regular files
      {"", {out, out}, "are the same file"},
  };
  for (const auto& c : cases) {
    std::vector<NamedFile> written;
    const char* roles[] = {"the output", "the scope picture"};
    for (size_t i = 0; i < c.written.size(); ++i) written.push_back({roles[i], c.written[i]});
    try {
      RefuseClashingFiles({"the input", c.input}, written);
      EXPECT_EQ(c.says, nullptr) << "accepted " << c.written.back();
    } catch (const ToolError& e) {
      ASSERT_NE(c.says, nullptr) << e.what();
      EXPECT_EQ(e.exitCode(), kExitUsage);
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace vltool
