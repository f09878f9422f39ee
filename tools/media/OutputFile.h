// Where one of the program's results goes.
//
// A regular file, or a name not taken yet, appears whole or not at all: the
// bytes go to a temporary file in the folder of the file finally written (a
// symbolic link's target), which Commit() renames into place once the run has
// succeeded; without Commit() the destructor removes it, and so does SIGINT,
// SIGTERM, SIGHUP or SIGPIPE (see TemporaryFiles.h). "-" (standard output), a
// device, a FIFO and a socket are written directly, as a stream: nothing is
// renamed, replaced or removed.
//
// A writer takes the bytes' way in one of two forms, and uses only one:
//  - fd() or stream(): a descriptor or stdio stream open for writing (e.g.
//    under a custom AVIOContext, or fwrite); for standard output these are the
//    only way;
//  - path(): a name to open itself (OpenImageIO, avio_open): the temporary
//    file, already created and empty, or the device, FIFO or socket itself.
// name() is what the user gave: for messages and for choosing the kind of
// file by its extension. The temporary's name ends in the same extension.
#pragma once

#include <cstdio>
#include <string>

namespace vltool {

class OutputFile {
 public:
  // Looks at what `name` is now (following symbolic links); opens nothing yet.
  explicit OutputFile(std::string name);
  ~OutputFile();  // closes, and removes the temporary file unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const std::string& name() const { return name_; }
  // "standard output" for "-", else the name.
  std::string displayName() const;
  bool isStdout() const { return name_ == "-"; }
  // Written directly, with no temporary file: stdout, a device, FIFO or socket.
  bool isStream() const { return stream_; }

  // The file a writer opens by name (see above); empty for standard output.
  // Creates the temporary file on first use. Throws ToolError.
  const std::string& path();
  // Open for writing, opened on first use (a FIFO waits here for its reader).
  // Owned by this object. Throw ToolError.
  int fd();
  std::FILE* stream();

  // Flushes and closes what this object opened, then renames the temporary
  // file into place. Throws ToolError, with the reason, when any write failed.
  void Commit();

 private:
  void CreateTemporary();
  [[noreturn]] void Fail(const std::string& what, int error) const;

  std::string name_;
  std::string target_;  // the name finally written: symbolic links resolved
  bool stream_ = false;
  std::string temporaryPath_;
  int ticket_ = -1;  // in the signal handler's table while the temporary exists
  int fd_ = -1;
  std::FILE* file_ = nullptr;
  bool committed_ = false;
};

}  // namespace vltool
