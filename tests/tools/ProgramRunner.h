// Runs the built videolimiter program as a user would, with standard input
// and output redirected to files, and gives back its exit code and messages.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace vltool::testing {

struct ProgramResult {
  int exitCode = -1;
  std::string out;  // standard output (empty when redirected to a file)
  std::string err;  // standard error
};

inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Starts `program` in `workDir` with standard input and output on the given
// descriptors (which stay open here) and standard error into `errPath`;
// returns its process id, or -1. The caller waits for it.
inline pid_t StartProgramAt(const std::string& program, const std::vector<std::string>& arguments,
                            const std::filesystem::path& workDir, int stdinFd, int stdoutFd,
                            const std::filesystem::path& errPath) {
  std::vector<std::string> all{program};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
  posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  const std::string cwd = workDir.string();
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// 128 + the signal for a program that died of one, as a shell reports it.
inline int WaitForExit(pid_t pid) {
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

namespace detail {

// Runs `program` in `workDir` with standard input from `stdinFd` (when not -1,
// closed here once the program runs) or else the file `stdinPath` (empty:
// /dev/null), and standard output into `stdoutPath` (empty: captured into out).
inline ProgramResult Spawn(const std::string& program, const std::vector<std::string>& arguments,
                           const std::filesystem::path& workDir, int stdinFd,
                           const std::string& stdinPath, const std::string& stdoutPath) {
  const std::filesystem::path outFile = workDir / ".program-stdout";
  const std::filesystem::path errFile = workDir / ".program-stderr";
  const std::string in = stdinPath.empty() ? "/dev/null" : stdinPath;
  const std::string out = stdoutPath.empty() ? outFile.string() : stdoutPath;
  const int inFd = stdinFd != -1 ? stdinFd : open(in.c_str(), O_RDONLY | O_CLOEXEC);
  const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ProgramResult result;
  result.exitCode = WaitForExit(StartProgramAt(program, arguments, workDir, inFd, outFd, errFile));
  close(inFd);
  close(outFd);
  if (stdoutPath.empty()) result.out = ReadWholeFile(outFile);
  result.err = ReadWholeFile(errFile);
  std::filesystem::remove(outFile);
  std::filesystem::remove(errFile);
  return result;
}

}  // namespace detail

// Runs `program` in `workDir`. `stdinPath` empty: /dev/null. `stdoutPath`
// empty: captured into out.
inline ProgramResult RunProgramAt(const std::string& program,
                                  const std::vector<std::string>& arguments,
                                  const std::filesystem::path& workDir,
                                  const std::string& stdinPath = "",
                                  const std::string& stdoutPath = "") {
  return detail::Spawn(program, arguments, workDir, -1, stdinPath, stdoutPath);
}

// The built videolimiter.
inline ProgramResult RunProgram(const std::vector<std::string>& arguments,
                                const std::filesystem::path& workDir,
                                const std::string& stdinPath = "",
                                const std::string& stdoutPath = "") {
  return RunProgramAt(VL_PROGRAM_PATH, arguments, workDir, stdinPath, stdoutPath);
}

// `program` reading `input` from a pipe (at most 64 KiB, all of it in the
// pipe before the program starts); stdout and stderr captured.
inline ProgramResult RunProgramOnPipe(const std::string& program,
                                      const std::vector<std::string>& arguments,
                                      const std::filesystem::path& workDir,
                                      const std::string& input) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return {};
  const bool written =
      write(ends[1], input.data(), input.size()) == static_cast<ssize_t>(input.size());
  close(ends[1]);
  if (!written) {
    close(ends[0]);
    return {};
  }
  return detail::Spawn(program, arguments, workDir, ends[0], "", "");
}

// The built videolimiter under a limit of `bytes` of data memory (prlimit), so
// that allocating beyond it fails. Under AddressSanitizer, whose own
// bookkeeping would not fit, it runs unlimited.
struct Command {
  std::string program;
  std::vector<std::string> arguments;
};
inline Command WithDataLimit(size_t bytes, const std::vector<std::string>& arguments) {
#if defined(__SANITIZE_ADDRESS__)
  static_cast<void>(bytes);
  return {VL_PROGRAM_PATH, arguments};
#else
  Command command{"/usr/bin/prlimit", {"--data=" + std::to_string(bytes), VL_PROGRAM_PATH}};
  command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
  return command;
#endif
}

// A fresh folder per test, removed afterwards.
inline std::filesystem::path MakeScratchFolder(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("videolimiter-test-" + name + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Names in a folder other than the ones the runner uses itself.
inline std::vector<std::string> FolderEntries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".program-", 0) != 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vltool::testing
