// Loading a module file: dlopen on ELF systems (a regular, whole file, by its
// path), LoadLibrary on Windows.
#include "simhost/LoadedModule.h"

#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>

#include "simhost/SharedObjectFile.h"
#endif

namespace simhost {
namespace {

#if defined(_WIN32)
std::string LastSystemError() {
  return "Windows error " + std::to_string(static_cast<unsigned long>(GetLastError()));
}

// LoadLibrary refuses what is no whole DLL itself.
std::optional<std::string> FileProblem(const std::string&) {
  return std::nullopt;
}

void* OpenLibrary(const std::string& path) {
  return reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
}

// Copies the address bits so no cast between unrelated function types is needed.
EffectMainFunction FindEntryPoint(void* library) {
  FARPROC symbol = GetProcAddress(static_cast<HMODULE>(library), kEffectMainSymbolName);
  EffectMainFunction entry = nullptr;
  static_assert(sizeof(symbol) == sizeof(entry));
  std::memcpy(&entry, &symbol, sizeof(entry));
  return entry;
}

void CloseLibrary(void* library) {
  FreeLibrary(static_cast<HMODULE>(library));
}
#else
std::string LastSystemError() {
  const char* reason = dlerror();
  return reason != nullptr ? reason : "unknown reason";
}

std::optional<std::string> FileProblem(const std::string& path) {
  return SharedObjectProblem(LoaderPath(path));
}

void* OpenLibrary(const std::string& path) {
  return dlopen(LoaderPath(path).c_str(), RTLD_NOW | RTLD_LOCAL);
}

EffectMainFunction FindEntryPoint(void* library) {
  void* symbol = dlsym(library, kEffectMainSymbolName);
  EffectMainFunction entry = nullptr;
  static_assert(sizeof(symbol) == sizeof(entry));
  std::memcpy(&entry, &symbol, sizeof(entry));
  return entry;
}

void CloseLibrary(void* library) {
  dlclose(library);
}
#endif

}  // namespace

LoadedModule::LoadedModule(const std::string& path) : path_(path) {
  if (const auto problem = FileProblem(path)) {
    throw std::runtime_error("cannot load module " + path + ": " + *problem);
  }
  library_ = OpenLibrary(path);
  if (library_ == nullptr) {
    throw std::runtime_error("cannot load module " + path + ": " + LastSystemError());
  }
  effectMain_ = FindEntryPoint(library_);
  if (effectMain_ == nullptr) {
    const std::string reason = LastSystemError();
    Unload();
    throw std::runtime_error("module " + path + " has no " + kEffectMainSymbolName + ": " + reason);
  }
}

LoadedModule::~LoadedModule() {
  Unload();
}

LoadedModule::LoadedModule(LoadedModule&& other) noexcept
    : path_(std::move(other.path_)),
      library_(std::exchange(other.library_, nullptr)),
      effectMain_(std::exchange(other.effectMain_, nullptr)) {}

LoadedModule& LoadedModule::operator=(LoadedModule&& other) noexcept {
  if (this != &other) {
    Unload();
    path_ = std::move(other.path_);
    library_ = std::exchange(other.library_, nullptr);
    effectMain_ = std::exchange(other.effectMain_, nullptr);
  }
  return *this;
}

void LoadedModule::Unload() noexcept {
  if (library_ != nullptr) {
    CloseLibrary(library_);
    library_ = nullptr;
  }
  effectMain_ = nullptr;
}

}  // namespace simhost
