#include "simhost/SharedObjectFile.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace simhost {

namespace {

#if defined(__LP64__)
using ElfHeader = Elf64_Ehdr;
using ProgramHeader = Elf64_Phdr;
using SectionHeader = Elf64_Shdr;
constexpr unsigned char kElfClass = ELFCLASS64;
#else
using ElfHeader = Elf32_Ehdr;
using ProgramHeader = Elf32_Phdr;
using SectionHeader = Elf32_Shdr;
constexpr unsigned char kElfClass = ELFCLASS32;
#endif
constexpr unsigned char kElfByteOrder =
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;

// An open file, closed on the way out.
class OpenFile {
 public:
  explicit OpenFile(int descriptor) : descriptor_(descriptor) {}
  ~OpenFile() {
    if (descriptor_ >= 0) {
      ::close(descriptor_);
    }
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int get() const { return descriptor_; }

 private:
  int descriptor_;
};

// Reads `count` bytes at `at`; false when fewer are there.
bool ReadAt(int descriptor, uint64_t at, void* out, size_t count) {
  auto* bytes = static_cast<char*>(out);
  while (count > 0) {
    const ssize_t got = ::pread(descriptor, bytes, count, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return false;
    }
    bytes += got;
    at += static_cast<uint64_t>(got);
    count -= static_cast<size_t>(got);
  }
  return true;
}

std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) {
    return "it is a folder";
  }
  if (S_ISFIFO(mode)) {
    return "it is not a regular file (a FIFO)";
  }
  if (S_ISCHR(mode) || S_ISBLK(mode)) {
    return "it is not a regular file (a device)";
  }
  if (S_ISSOCK(mode)) {
    return "it is not a regular file (a socket)";
  }
  return "it is not a regular file";
}

// "the file is cut short (its WHAT ends at byte N, the file has M)" when the
// `length` bytes at `offset` do not all lie inside a file of `size` bytes.
std::optional<std::string> PastTheEnd(const std::string& what, uint64_t offset, uint64_t length,
                                      uint64_t size) {
  if (offset <= size && length <= size - offset) {
    return std::nullopt;
  }
  const uint64_t end = length > UINT64_MAX - offset ? UINT64_MAX : offset + length;
  return "the file is cut short (its " + what + " ends at byte " + std::to_string(end) +
         ", the file has " + std::to_string(size) + ")";
}

std::optional<std::string> ElfProblem(int descriptor, uint64_t size) {
  unsigned char ident[EI_NIDENT] = {};
  if (!ReadAt(descriptor, 0, ident, SELFMAG) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
    return "it is not a shared object (it has no ELF header)";
  }
  if (size < sizeof(ElfHeader)) {
    return "the file is cut short (" + std::to_string(size) + " of the " +
           std::to_string(sizeof(ElfHeader)) + " bytes of its ELF header)";
  }
  ElfHeader header{};
  if (!ReadAt(descriptor, 0, &header, sizeof header)) {
    return "it cannot be read";
  }
  if (header.e_ident[EI_CLASS] != kElfClass || header.e_ident[EI_DATA] != kElfByteOrder) {
    return std::nullopt;  // another machine's: the loader says so, mapping nothing
  }
  if (header.e_phnum > 0 && header.e_phentsize != sizeof(ProgramHeader)) {
    return "the ELF header is damaged (program headers of " + std::to_string(header.e_phentsize) +
           " bytes)";
  }
  const uint64_t tableBytes = uint64_t{header.e_phnum} * sizeof(ProgramHeader);
  if (auto problem = PastTheEnd("program header table", header.e_phoff, tableBytes, size)) {
    return problem;
  }
  std::vector<ProgramHeader> segments(header.e_phnum);
  if (!ReadAt(descriptor, header.e_phoff, segments.data(), tableBytes)) {
    return "it cannot be read";
  }
  for (size_t i = 0; i < segments.size(); ++i) {
    const ProgramHeader& segment = segments[i];
    if (auto problem =
            PastTheEnd("segment " + std::to_string(i), segment.p_offset, segment.p_filesz, size)) {
      return problem;
    }
  }
  if (header.e_shoff != 0) {
    // With more sections than the header's field holds, it says 0 and the
    // first section header holds the count; that one must be there at least.
    const uint64_t count = header.e_shnum != 0 ? header.e_shnum : 1;
    const uint64_t entryBytes =
        header.e_shentsize != 0 ? header.e_shentsize : sizeof(SectionHeader);
    if (auto problem =
            PastTheEnd("section header table", header.e_shoff, count * entryBytes, size)) {
      return problem;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> SharedObjectProblem(const std::string& path) {
  // Not blocking: opening a FIFO would wait for a writer.
  const OpenFile file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) {
    return errno == ENOENT ? std::string("no such file") : std::string(std::strerror(errno));
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) {
    return std::string(std::strerror(errno));
  }
  if (!S_ISREG(status.st_mode)) {
    return KindOf(status.st_mode);
  }
  return ElfProblem(file.get(), static_cast<uint64_t>(status.st_size));
}

std::string LoaderPath(const std::string& path) {
  return path.find('/') == std::string::npos ? "./" + path : path;
}

}  // namespace simhost
