// A shared-object file looked at before the system loader maps it: the loader
// opens a FIFO and waits for a writer forever, and it maps a file cut short
// as if whole, so the first touch of a page past the end stops the program
// with SIGBUS and no message.
#pragma once

#include <optional>
#include <string>

namespace simhost {

// Why the file at `path` cannot be loaded ("no such file", "it is not a
// regular file (a FIFO)", "the file is cut short (...)"); nullopt for a
// regular file whose ELF header, program headers, segments and section header
// table all lie inside it. A file of another class or byte order than this
// program's is left to the loader, which refuses it before mapping anything.
std::optional<std::string> SharedObjectProblem(const std::string& path);

// The path to hand the loader: a name without a slash is a file in the current
// folder, not a library for the loader to look for on its search path.
std::string LoaderPath(const std::string& path);

}  // namespace simhost
