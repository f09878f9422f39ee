// Where one of the program's results goes.
//
// A regular file, or a name not taken yet, appears whole or not at all: the
// bytes go to a temporary file in the folder of the file finally written (a
// symbolic link's target), which Commit() puts in place once the run has
// succeeded. Where the file system allows it the temporary file has no name
// at all until then, so a run killed in any way leaves nothing behind and an
// output name as long as the folder allows is fine; elsewhere it has a short
// hidden name, removed by the destructor without Commit(), and by SIGINT,
// SIGTERM, SIGHUP or SIGPIPE (see TemporaryFiles.h). The temporary file is
// private (0600) while written; in place, a replaced file keeps its mode, and
// its owner and group where the process may set them, and a new one has the
// mode the umask leaves of 0666. "-" (standard output), a device, a FIFO and
// a socket are written directly, as a stream: nothing is renamed, replaced or
// removed.
//
// A writer takes the bytes' way in one of two forms, and uses only one:
//  - fd() or stream(): a descriptor or stdio stream open for writing (e.g.
//    under a custom AVIOContext, or fwrite); for standard output these are the
//    only way;
//  - path(): a name to open itself (OpenImageIO, avio_open, or to read the
//    written file back): the temporary file, already created and empty (for an
//    unnamed one "/proc/self/fd/N"), or the device, FIFO or socket itself.
// name() is what the user gave: for messages (never path()) and for choosing
// the kind of file by its extension; path() has no extension to go by.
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
  void CloseWriters();
  void PutInPlace();
  [[noreturn]] void Fail(const std::string& what, int error) const;

  std::string name_;
  std::string target_;  // the name finally written: symbolic links resolved
  bool stream_ = false;
  int temporary_ = -1;          // the temporary file, held open until it is in place
  bool unnamed_ = false;        // it has no name (O_TMPFILE) ...
  std::string temporaryPath_;   // ... else this one
  std::string writePath_;       // what path() gives
  int ticket_ = -1;  // in the signal handler's table while the temporary has a name
  int fd_ = -1;      // the writers' descriptor: standard output, the stream, or the temporary's
  std::FILE* file_ = nullptr;
  bool committed_ = false;
};

}  // namespace vltool
