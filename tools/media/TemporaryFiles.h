// The temporary files the program has made and not yet renamed into place,
// kept where a signal handler can reach them: Ctrl-C (SIGINT), SIGTERM, SIGHUP
// and a reader that goes away (SIGPIPE) remove every one of them before the
// program dies of the signal, so the shell sees 130, 143, 129 or 141 and no
// hidden half-written file is left behind. An unnamed temporary file needs no
// entry here: it goes with the process, however it ends.
#pragma once

#include <functional>
#include <string>

namespace vltool {

// A short hidden name in `folder` that no other run picks: ".vltmp-" and six
// random letters or digits, so it fits wherever the output's own name does.
std::string TemporaryNameIn(const std::string& folder);

// Makes a temporary file or folder under a fresh short name in `folder`:
// `make(name)` makes it and returns 0 or the reason; each name is noted for
// removal on a signal (a folder's with all it holds) before it is made, and a name already taken is
// tried again with another. On success `path` and `ticket` (for ForgetTemporaryFile) are set;
// returns 0 or the reason.
int MakeTemporary(const std::string& folder, bool isFolder, std::string& path, int& ticket,
                  const std::function<int(const std::string&)>& make);

// Gives the temporary file open as `fd`, about to take `target`'s place, what
// that file has: its owner and group where the process may set them, and its
// mode; when there is no such file yet, the mode the umask leaves of 0666.
// Returns 0 or the reason.
int TakeOverMode(int fd, const std::string& target);

// Notes `path` for removal on a signal; call it before the file is created.
// Returns a ticket for ForgetTemporaryFile, or -1 when the table is full (the
// file is then removed only on the normal ways out).
int RememberTemporaryFile(const std::string& path);

// The file was renamed into place or removed: a signal must not touch it.
void ForgetTemporaryFile(int ticket);

// The line SIGPIPE leaves on stderr (ending in a newline), from now on; until
// this is called it says that the output was closed and the run stopped.
// Once the outputs are in place, the line must say so.
void SetClosedOutputNote(const std::string& line);

// Installs the handlers for SIGINT, SIGTERM, SIGHUP and SIGPIPE, once per
// process. On SIGPIPE one line on stderr says what happened (see above).
void RemoveTemporaryFilesOnSignals();

}  // namespace vltool
