// The frei0r entry points: each instance is an effect session of its own on
// the module file the program loads, fed the host's BGRA8888 frames as the
// module's 8-bit "bgra" layout (the same bytes: blue, green, red, alpha).
// Nothing here limits; it only translates frames and parameters.
// The header declares the entry points without C linkage; they are C functions.
extern "C" {
#include <frei0r.h>
}

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/PixelFormatCodes.h"
#include "tools/cli/ParameterAssignments.h"
#include "tools/effect/EffectSession.h"
#include "tools/frame/Frame.h"
#include "tools/frame/ToolError.h"
#include "tools/frei0r/Frei0rParameters.h"
#include "tools/frei0r/PluginModuleLocation.h"

// C linkage keeps the names unmangled and default visibility exports them even from a build that
// hides its symbols, so a host can look them up by name.
#define VL_FREI0R_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using vlfrei0r::Frei0rKind;
using vlfrei0r::Frei0rParameterInfo;

void Complain(const std::string& reason) {
  std::fprintf(stderr, "videolimiter (frei0r): %s\n", reason.c_str());
}

// What the host asks before it makes an instance, read once from the module
// and never changed afterwards.
struct Catalog {
  // The entry points hand out c_str() pointers into these strings, so they must stay unchanged for
  // as long as a host may read them.
  std::vector<Frei0rParameterInfo> parameters;
  std::string explanation;
  bool loaded = false;
};

// Opens a session just to read the definitions and closes it again. A failure is reported and
// leaves `loaded` false, which f0r_init and f0r_construct turn into a refusal; the explanation is
// filled in either way, so its pointer has text behind it.
Catalog ReadCatalog() {
  Catalog catalog;
  const std::string path = vlfrei0r::PluginModulePath();
  try {
    vltool::EffectSession session(path);
    for (const vltool::SettableParameter& p : vltool::SettableParameters(session.definitions())) {
      catalog.parameters.push_back(vlfrei0r::DescribeParameter(p));
    }
    catalog.loaded = true;
  } catch (const std::exception& e) {
    Complain(path + ": " + e.what());
  }
  catalog.explanation = "Keeps luma, composite and R'G'B' inside broadcast limits (module " + path + ")";
  return catalog;
}

const Catalog& TheCatalog() {
  // A function-local static: the first caller reads the module, threads arriving meanwhile wait,
  // and later calls cost next to nothing. A failed read is kept as well and not tried again.
  static const Catalog catalog = ReadCatalog();
  return catalog;
}

class Instance {
 public:
  // The initialisers depend on the order in which the members are declared: the session first,
  // then the parameters from its definitions, then one text slot for each parameter.
  Instance(const std::string& modulePath, int32_t width, int32_t height)
      : session_(modulePath),
        parameters_(vltool::SettableParameters(session_.definitions())),
        texts_(parameters_.size()),
        input_(vltool::MakeFrame(kPixelFormatBgra8, width, height)),
        output_(vltool::MakeFrame(kPixelFormatBgra8, width, height)) {
    // A host numbers parameters by the catalogue, while the path is looked up again for each
    // instance and may by then name another module. A different count would make those numbers
    // wrong, so the instance is refused.
    if (parameters_.size() != TheCatalog().parameters.size()) {
      throw vltool::ToolError(modulePath + " registers " + std::to_string(parameters_.size()) +
                              " parameters, not the " +
                              std::to_string(TheCatalog().parameters.size()) + " described");
    }
  }

  // `value` points to a type that depends on the parameter: a double for checkboxes and sliders, a
  // char pointer for popups. A value that translates goes into the session's record and raises
  // `changed_`, for Update to act on before the next frame; one that does not is reported and the
  // record keeps its earlier value.
  void Set(const void* value, int index) {
    const std::lock_guard lock(mutex_);
    if (value == nullptr || index < 0 || static_cast<size_t>(index) >= parameters_.size()) {
      Complain("no parameter number " + std::to_string(index));
      return;
    }
    const vltool::SettableParameter& p = parameters_[static_cast<size_t>(index)];
    ParameterDefinition& record = session_.parameter(p.index);
    switch (p.record->parameterType) {
      case kParamTypeCheckbox: {
        const double given = *static_cast<const f0r_param_bool*>(value);
        if (const auto on = vlfrei0r::CheckboxValueFromBool(given)) {
          record.valueArea.checkbox.value = *on;
          changed_ = true;
          return;
        }
        Complain("\"" + p.name + "\" takes 0 or 1 (got " + std::to_string(given) + "); kept");
        return;
      }
      case kParamTypePopup: {
        // The parameter is the address of the host's string pointer, hence the extra dereference;
        // a null string is treated as empty text.
        const char* given = *static_cast<const f0r_param_string*>(value);
        const std::string text = given != nullptr ? given : "";
        if (const auto choice = vlfrei0r::PopupChoiceFromName(text, p)) {
          record.valueArea.popup.value = *choice;
          changed_ = true;
          return;
        }
        Complain("\"" + p.name + "\" takes " + vltool::AcceptedValues(p) + " (got \"" + text +
                 "\"); kept");
        return;
      }
      case kParamTypeFloatSlider: {
        const double given = *static_cast<const f0r_param_double*>(value);
        // The host's 0..1 is spread over the registered range, so 0.5 on 70..130 stores 100.
        if (const auto number = vlfrei0r::SliderValueFromUnit(given, p.record->valueArea.slider)) {
          record.valueArea.slider.value = *number;
          changed_ = true;
          return;
        }
        Complain("\"" + p.name + "\" takes 0 to 1 across " + vltool::AcceptedValues(p) +
                 " (got " + std::to_string(given) + "); kept");
        return;
      }
      default:
        return;
    }
  }

  // The reverse of Set, reading the session's record, so after a refused value the host sees the
  // one still in force. With a bad index or a null pointer `value` is left as it was.
  void Get(void* value, int index) {
    const std::lock_guard lock(mutex_);
    if (value == nullptr || index < 0 || static_cast<size_t>(index) >= parameters_.size()) {
      return;
    }
    const size_t i = static_cast<size_t>(index);
    const vltool::SettableParameter& p = parameters_[i];
    const ParameterDefinition& record = session_.parameter(p.index);
    switch (p.record->parameterType) {
      case kParamTypeCheckbox:
        *static_cast<f0r_param_bool*>(value) = record.valueArea.checkbox.value != 0 ? 1.0 : 0.0;
        return;
      case kParamTypePopup:
        // The host receives a pointer, not a copy, so the text has to outlive this call. With a
        // slot for each parameter, reading one popup leaves another's text alone; the pointer
        // holds until the same parameter is read again or the instance is destroyed.
        texts_[i] = vlfrei0r::PopupChoiceName(p, record.valueArea.popup.value);
        *static_cast<f0r_param_string*>(value) = texts_[i].data();
        return;
      case kParamTypeFloatSlider:
        *static_cast<f0r_param_double*>(value) =
            vlfrei0r::UnitFromSliderValue(record.valueArea.slider.value, p.record->valueArea.slider);
        return;
      default:
        return;
    }
  }

  void Update(const uint32_t* inframe, uint32_t* outframe) {
    // Held for the whole render, so a Set from another thread waits and cannot change a value in
    // the middle of a frame.
    const std::lock_guard lock(mutex_);
    // The length comes from the frame made for the constructed size; both host buffers must hold
    // at least this many bytes.
    const size_t bytes = input_.pixels.size();
    std::memcpy(input_.pixels.data(), inframe, bytes);
    try {
      // The flag is cleared only after the call returns, so if it throws, the next frame tries
      // again.
      if (changed_) {
        session_.UpdateParameterUi();
        changed_ = false;
      }
      session_.Render(input_, output_);
      std::memcpy(outframe, output_.pixels.data(), bytes);
    } catch (const std::exception& e) {
      // frei0r has no way to report a failed frame: say so and pass the picture through.
      Complain(e.what());
      std::memcpy(outframe, input_.pixels.data(), bytes);
    }
  }

 private:
  std::mutex mutex_;  // a host may reach one instance from several threads
  vltool::EffectSession session_;
  std::vector<vltool::SettableParameter> parameters_;
  std::vector<std::string> texts_;  // popup names handed out by Get
  vltool::Frame input_;
  vltool::Frame output_;
  // Starts true so that the first frame runs UpdateParameterUi even when the host has set nothing.
  bool changed_ = true;
};

}  // namespace

// Usually the first call to reach the catalogue, so the module is loaded here; 0 tells the host
// that the plug-in cannot be used.
VL_FREI0R_EXPORT int f0r_init() {
  return TheCatalog().loaded ? 1 : 0;
}

// Nothing to release: the catalogue is a static and instances are freed by f0r_destruct.
VL_FREI0R_EXPORT void f0r_deinit() {}

VL_FREI0R_EXPORT void f0r_get_plugin_info(f0r_plugin_info_t* info) {
  const Catalog& catalog = TheCatalog();
  info->name = "videolimiter";
  info->author = "Video Limiter";
  info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
  info->color_model = F0R_COLOR_MODEL_BGRA8888;
  info->frei0r_version = FREI0R_MAJOR_VERSION;
  info->major_version = VL_PLUGIN_MAJOR_VERSION;
  info->minor_version = VL_PLUGIN_MINOR_VERSION;
  info->num_params = static_cast<int>(catalog.parameters.size());
  info->explanation = catalog.explanation.c_str();
}

// An index outside the catalogue leaves `info` untouched. The strings belong to the catalogue, and
// the host must not free them.
VL_FREI0R_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int index) {
  const Catalog& catalog = TheCatalog();
  if (info == nullptr || index < 0 || static_cast<size_t>(index) >= catalog.parameters.size()) {
    return;
  }
  const Frei0rParameterInfo& p = catalog.parameters[static_cast<size_t>(index)];
  info->name = p.name.c_str();
  info->explanation = p.explanation.c_str();
  switch (p.kind) {
    case Frei0rKind::kBool:
      info->type = F0R_PARAM_BOOL;
      break;
    case Frei0rKind::kDouble:
      info->type = F0R_PARAM_DOUBLE;
      break;
    case Frei0rKind::kString:
      info->type = F0R_PARAM_STRING;
      break;
  }
}

VL_FREI0R_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
  if (!TheCatalog().loaded) {
    return nullptr;
  }
  const std::string path = vlfrei0r::PluginModulePath();
  // Exceptions must not cross into a C host, so each one ends here as a message and a null
  // instance.
  try {
    // Checked before the casts below: 0x80000000 would become a negative int32_t.
    if (width > 0x7fffffffU || height > 0x7fffffffU) {
      throw vltool::ToolError("a frame of " + std::to_string(width) + " x " +
                              std::to_string(height) + " pixels is too large");
    }
    return new Instance(path, static_cast<int32_t>(width), static_cast<int32_t>(height));
  } catch (const std::exception& e) {
    Complain(path + ": " + e.what());
  } catch (...) {
    Complain(path + ": the effect could not be set up");
  }
  return nullptr;
}

VL_FREI0R_EXPORT void f0r_destruct(f0r_instance_t instance) {
  // Also ends the life of the popup texts that Get handed out; a null instance is harmless to
  // delete.
  delete static_cast<Instance*>(instance);
}

VL_FREI0R_EXPORT void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
  // Set reports bad values itself; this catches what is thrown on the way, such as a failed
  // allocation, before it reaches the host.
  try {
    if (instance != nullptr) {
      static_cast<Instance*>(instance)->Set(param, index);
    }
  } catch (...) {
    Complain("parameter " + std::to_string(index) + " could not be set");
  }
}

VL_FREI0R_EXPORT void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
  try {
    if (instance != nullptr) {
      static_cast<Instance*>(instance)->Get(param, index);
    }
  } catch (...) {
    Complain("parameter " + std::to_string(index) + " could not be read");
  }
}

VL_FREI0R_EXPORT void f0r_update(f0r_instance_t instance, double /*time*/, const uint32_t* inframe,
                                 uint32_t* outframe) {
  // With any of the three pointers null, no frame is rendered and `outframe` is not written.
  if (instance != nullptr && inframe != nullptr && outframe != nullptr) {
    static_cast<Instance*>(instance)->Update(inframe, outframe);
  }
}
