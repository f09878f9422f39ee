// The loaded module driven as a host drives it: global setup and parameter
// setup when opened, the parameter-UI update after the values are set, one
// render command per frame, global shutdown when closed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/ParameterDefinition.h"
#include "tools/frame/Frame.h"

namespace simhost {
class LoadedModule;
class SimulatedHost;
}  // namespace simhost

namespace vltool {

class EffectSession {
 public:
  // Loads the module file and runs global setup and parameter setup. Throws
  // ToolError with the system's or the module's reason.
  explicit EffectSession(const std::string& modulePath);
  ~EffectSession();  // global shutdown, when setup succeeded
  EffectSession(const EffectSession&) = delete;
  EffectSession& operator=(const EffectSession&) = delete;

  // The definitions the module registered; definitions()[k] is parameter k + 1.
  const std::vector<ParameterDefinition>& definitions() const;
  // The host's current value record of a parameter, to change before rendering.
  ParameterDefinition& parameter(int32_t index);
  // The version word the module wrote at global setup.
  int32_t moduleVersion() const { return moduleVersion_; }

  // Sends the parameter-UI update, as a host does after values change.
  void UpdateParameterUi();

  // One render command from `input` into `output` (same layout and size).
  // Safe on many threads at once. Throws ToolError when the module reports an error.
  void Render(Frame& input, Frame& output);

  // Global shutdown now rather than in the destructor.
  void Close();

 private:
  std::unique_ptr<simhost::LoadedModule> module_;
  std::unique_ptr<simhost::SimulatedHost> host_;
  bool open_ = false;
  int32_t moduleVersion_ = 0;
};

}  // namespace vltool
