// A module file loaded the way a host loads an effect: by path, with its entry
// point found by name.
#pragma once

#include <string>

#include "host/HostEffectInterface.h"

namespace simhost {

class LoadedModule {
 public:
  // Loads the module and finds EffectMain. Throws std::runtime_error naming the
  // path and the system's reason when either step fails.
  explicit LoadedModule(const std::string& path);
  ~LoadedModule();

  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;
  LoadedModule(LoadedModule&& other) noexcept;
  LoadedModule& operator=(LoadedModule&& other) noexcept;

  EffectMainFunction effectMain() const { return effectMain_; }
  const std::string& path() const { return path_; }

 private:
  void Unload() noexcept;

  std::string path_;
  void* library_ = nullptr;  // the system's handle of the loaded file
  EffectMainFunction effectMain_ = nullptr;
};

}  // namespace simhost
