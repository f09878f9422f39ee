/*
 * Turns names into device and inode pairs and compares those, so that two spellings of one file
 * clash. A path has its symbolic links followed first; a file that exists is known by its own
 * inode, one still to be made by its folder's inode plus its last name. The check of the written
 * files only looks at file status and creates nothing, so it has to run before any of them is
 * opened for writing.
 */
#include "tools/media/FileIdentity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tools/frame/ToolError.h"

namespace vltool {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxLinkHops = 40;  // as the kernel allows

std::optional<FileIdentity> IdentityOfStatus(const struct stat& status) {
  return FileIdentity{status.st_dev, status.st_ino, ""};
}

// A standard stream counts when it is a regular file.
std::optional<FileIdentity> IdentityOfStandardStream(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  return IdentityOfStatus(status);
}

std::optional<FileIdentity> IdentityOf(const NamedFile& file, int standardStream) {
  if (file.path.empty()) {
    return std::nullopt;
  }
  return file.path == "-" ? IdentityOfStandardStream(standardStream) : IdentityOfPath(file.path);
}

std::string Describe(const NamedFile& file, const char* standardName) {
  return file.role + " " + (file.path == "-" ? std::string(standardName) : file.path);
}

}  // namespace

std::string ResolveSymlinks(const std::string& path) {
  fs::path current(path);
  // Follows up to 40 links; a 41st ends the loop and throws, which also stops a cycle.
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat status {};
    // A name that does not exist ends the walk too, so a dangling link yields its target's name.
    if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      return current.string();
    }
    std::error_code error;
    const fs::path target = fs::read_symlink(current, error);
    if (error) {
      return current.string();
    }
    // A relative target counts from the link's own folder: "a/link" pointing to "b.png" gives
    // "a/b.png".
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  throw ToolError(path + ": too many levels of symbolic links");
}

std::optional<FileIdentity> IdentityOfPath(const std::string& path) {
  const fs::path resolved(ResolveSymlinks(path));
  struct stat status {};
  if (::stat(resolved.c_str(), &status) == 0) {
    return IdentityOfStatus(status);
  }
  // A bare "out.png" has no parent path; its folder is the current one, the same inode that
  // "./out.png" gives.
  const fs::path folder = resolved.has_parent_path() ? resolved.parent_path() : fs::path(".");
  if (::stat(folder.c_str(), &status) != 0) {
    return std::nullopt;
  }
  return FileIdentity{status.st_dev, status.st_ino, resolved.filename().string()};
}

void RefuseClashingFiles(const NamedFile& input, const std::vector<NamedFile>& written) {
  const std::optional<FileIdentity> inputIdentity = IdentityOf(input, STDIN_FILENO);
  std::vector<std::optional<FileIdentity>> identities;
  for (const NamedFile& file : written) {
    const std::optional<FileIdentity> identity = IdentityOf(file, STDOUT_FILENO);
    // Two empty optionals compare equal, so without the first test a skipped output would clash
    // with a skipped input.
    if (identity && identity == inputIdentity) {
      throw UsageError(Describe(file, "(standard output)") +
                       " is the input file; the input is never overwritten: choose another name");
    }
    for (size_t i = 0; i < identities.size(); ++i) {
      if (identity && identity == identities[i]) {
        throw UsageError(Describe(file, "(standard output)") + " and " +
                         Describe(written[i], "(standard output)") +
                         " are the same file: choose another name for one of them");
      }
    }
    // Pushed even when empty, which keeps identities[i] in step with written[i] for the message
    // above.
    identities.push_back(identity);
  }
}

}  // namespace vltool
