// The temporary files the program has made and not yet renamed into place,
// kept where a signal handler can reach them: Ctrl-C (SIGINT), SIGTERM, SIGHUP
// and a reader that goes away (SIGPIPE) remove every one of them before the
// program dies of the signal, so the shell sees 130, 143, 129 or 141 and no
// hidden half-written file is left behind.
#pragma once

#include <string>

namespace vltool {

// Notes `path` for removal on a signal; call it before the file is created.
// Returns a ticket for ForgetTemporaryFile, or -1 when the table is full (the
// file is then removed only on the normal ways out).
int RememberTemporaryFile(const std::string& path);

// The file was renamed into place or removed: a signal must not touch it.
void ForgetTemporaryFile(int ticket);

// Installs the handlers for SIGINT, SIGTERM, SIGHUP and SIGPIPE, once per
// process. On SIGPIPE one line on stderr says that the output was closed.
void RemoveTemporaryFilesOnSignals();

}  // namespace vltool
