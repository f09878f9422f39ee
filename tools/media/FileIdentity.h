// Which file a name stands for, so that the program compares files, not
// spellings: "out.png", "./out.png", a symbolic link to it and a hard link are
// one file. Every file the program writes is checked against its input and
// against the others before anything is read.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace vltool {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;   // of the file itself, or of its folder while the name is not taken
  std::string name;  // empty for an existing file; else the name it will take in that folder

  bool operator==(const FileIdentity&) const = default;
};

// The name a write to `path` reaches: symbolic links followed, a dangling one
// to the name its target will have. Throws ToolError for a loop of links.
std::string ResolveSymlinks(const std::string& path);

// nullopt when neither the file nor the folder it would be made in exists.
std::optional<FileIdentity> IdentityOfPath(const std::string& path);

// A file the program reads or writes, with what it is for in messages
// ("the output", "the scope picture"). "-" is standard input for the input and
// standard output for a written file; each counts only when it is a regular
// file (a terminal or a pipe is no file that could be overwritten).
struct NamedFile {
  std::string role;
  std::string path;
};

// Refuses (a usage error, exit code 2) a written file that is the input or
// another written file. An empty path (no such file in this run) is skipped.
void RefuseClashingFiles(const NamedFile& input, const std::vector<NamedFile>& written);

}  // namespace vltool
