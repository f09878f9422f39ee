// The GStreamer element videolimiter: a GstVideoFilter that limits each
// buffer in place through the planar-limiting library, as videolimiter limits
// a YUV4MPEG2 stream of the same format. The properties are the module's own
// parameters; a change is taken under the object lock and reaches the module
// before the next buffer.
#include <gst/gst.h>
#include <gst/video/gstvideofilter.h>
#include <gst/video/video.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "tools/effect/EffectSession.h"
#include "tools/gstreamer/ElementModuleLocation.h"
#include "tools/gstreamer/ElementParameters.h"
#include "tools/gstreamer/FrameSamples.h"
#include "tools/planar/PlanarLimiter.h"

namespace {

using vltool::ElementParameter;

// What one element holds besides its GObject parts.
struct LimiterState {
  std::vector<double> values;  // one per ElementParameter, under the object lock
  bool valuesChanged = true;   // under the object lock
  std::unique_ptr<vltool::EffectSession> session;
  vltool::LimitScratch scratch;
};

struct GstVideoLimiter {
  GstVideoFilter parent;
  LimiterState* state;
};

struct GstVideoLimiterClass {
  GstVideoFilterClass parent_class;
};

// The parameters as the module registered them, read once when the class is
// made; `classError` says why there are none.
std::vector<ElementParameter>* classParameters = nullptr;
std::string* classError = nullptr;

enum { kPropModule = 1, kPropFirstParameter = 2 };

GType VideoLimiterType();
#define VL_VIDEO_LIMITER(obj) (reinterpret_cast<GstVideoLimiter*>(obj))

G_DEFINE_TYPE(GstVideoLimiter, gst_video_limiter, GST_TYPE_VIDEO_FILTER)

GType VideoLimiterType() {
  return gst_video_limiter_get_type();
}

// One enum type for each popup, its nicks the entries in property style.
GType PopupEnumType(const ElementParameter& parameter) {
  std::string typeName = "GstVideoLimiter";
  for (const char c : parameter.label) {
    if (g_ascii_isalnum(c)) {
      typeName += c;
    }
  }
  if (const GType existing = g_type_from_name(typeName.c_str()); existing != 0) {
    return existing;
  }
  // The type lives as long as the process: so do its values.
  auto* values = new GEnumValue[parameter.choices.size() + 1]{};
  for (size_t i = 0; i < parameter.choices.size(); ++i) {
    values[i].value = static_cast<gint>(i + 1);
    values[i].value_name = g_strdup(parameter.choices[i].c_str());
    values[i].value_nick = g_strdup(parameter.nicks[i].c_str());
  }
  return g_enum_register_static(g_strdup(typeName.c_str()), values);
}

GParamSpec* PropertySpec(const ElementParameter& p) {
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                              GST_PARAM_MUTABLE_PLAYING);
  const char* name = g_intern_string(p.property.c_str());
  const char* nick = g_intern_string(p.label.c_str());
  switch (p.type) {
    case kParamTypeCheckbox:
      return g_param_spec_boolean(name, nick, nick, p.defaultValue != 0, flags);
    case kParamTypePopup:
      return g_param_spec_enum(name, nick, nick, PopupEnumType(p),
                               static_cast<gint>(p.defaultValue), flags);
    default: {
      // GObject would quietly drop a value outside the spec's range and let
      // the pipeline run on the old one; the element takes any number and
      // refuses to start (or to go on) with one outside the parameter's range.
      const std::string blurb = p.label + ", " + std::to_string(static_cast<int>(p.minimum)) +
                                " to " + std::to_string(static_cast<int>(p.maximum));
      return g_param_spec_double(name, nick, g_intern_string(blurb.c_str()), -G_MAXDOUBLE,
                                 G_MAXDOUBLE, p.defaultValue, flags);
    }
  }
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
  GstVideoLimiter* self = VL_VIDEO_LIMITER(object);
  const size_t k = id - kPropFirstParameter;
  if (classParameters == nullptr || id < kPropFirstParameter || k >= classParameters->size()) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    return;
  }
  double number = 0.0;
  switch ((*classParameters)[k].type) {
    case kParamTypeCheckbox:
      number = g_value_get_boolean(value) ? 1 : 0;
      break;
    case kParamTypePopup:
      number = g_value_get_enum(value);
      break;
    default:
      number = g_value_get_double(value);
      break;
  }
  GST_OBJECT_LOCK(self);
  self->state->values[k] = number;
  self->state->valuesChanged = true;
  GST_OBJECT_UNLOCK(self);
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
  GstVideoLimiter* self = VL_VIDEO_LIMITER(object);
  if (id == kPropModule) {
    g_value_set_string(value, vltool::ModulePathForElement().c_str());
    return;
  }
  const size_t k = id - kPropFirstParameter;
  if (classParameters == nullptr || id < kPropFirstParameter || k >= classParameters->size()) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    return;
  }
  GST_OBJECT_LOCK(self);
  const double number = self->state->values[k];
  GST_OBJECT_UNLOCK(self);
  switch ((*classParameters)[k].type) {
    case kParamTypeCheckbox:
      g_value_set_boolean(value, number != 0);
      break;
    case kParamTypePopup:
      g_value_set_enum(value, static_cast<gint>(number));
      break;
    default:
      g_value_set_double(value, number);
      break;
  }
}

// The values set since the last buffer into the module's records; empty, or
// the line naming the first value the module does not accept.
std::string TakeValues(GstVideoLimiter* self) {
  LimiterState& state = *self->state;
  GST_OBJECT_LOCK(self);
  const bool changed = state.valuesChanged;
  const std::vector<double> values = state.values;
  state.valuesChanged = false;
  GST_OBJECT_UNLOCK(self);
  if (!changed) {
    return "";
  }
  for (size_t k = 0; k < values.size(); ++k) {
    const ElementParameter& p = (*classParameters)[k];
    if (std::string problem = vltool::CheckValue(p, values[k]); !problem.empty()) {
      GST_OBJECT_LOCK(self);
      state.valuesChanged = true;  // still to be taken once corrected
      GST_OBJECT_UNLOCK(self);
      return problem;
    }
    ParameterDefinition& record = state.session->parameter(p.index);
    switch (p.type) {
      case kParamTypeCheckbox:
        record.valueArea.checkbox.value = values[k] != 0 ? 1 : 0;
        break;
      case kParamTypePopup:
        record.valueArea.popup.value = static_cast<int32_t>(values[k]);
        break;
      default:
        record.valueArea.slider.value = values[k];
        break;
    }
  }
  state.session->UpdateParameterUi();
  return "";
}

gboolean Start(GstBaseTransform* transform) {
  GstVideoLimiter* self = VL_VIDEO_LIMITER(transform);
  if (classError != nullptr) {
    GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("%s", classError->c_str()), (nullptr));
    return FALSE;
  }
  try {
    self->state->session = std::make_unique<vltool::EffectSession>(vltool::ModulePathForElement());
    GST_OBJECT_LOCK(self);
    self->state->valuesChanged = true;
    GST_OBJECT_UNLOCK(self);
    if (const std::string problem = TakeValues(self); !problem.empty()) {
      self->state->session.reset();
      GST_ELEMENT_ERROR(self, LIBRARY, SETTINGS, ("%s", problem.c_str()), (nullptr));
      return FALSE;
    }
  } catch (const std::exception& error) {
    self->state->session.reset();
    GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("%s", error.what()), (nullptr));
    return FALSE;
  }
  return TRUE;
}

gboolean Stop(GstBaseTransform* transform) {
  VL_VIDEO_LIMITER(transform)->state->session.reset();
  return TRUE;
}

GstFlowReturn TransformFrameInPlace(GstVideoFilter* filter, GstVideoFrame* frame) {
  GstVideoLimiter* self = VL_VIDEO_LIMITER(filter);
  LimiterState& state = *self->state;
  try {
    if (const std::string problem = TakeValues(self); !problem.empty()) {
      GST_ELEMENT_ERROR(self, LIBRARY, SETTINGS, ("%s", problem.c_str()), (nullptr));
      return GST_FLOW_ERROR;
    }
    vltool::LimitPictureInPlace(*state.session, vltool::SamplesOfFrame(*frame), state.scratch);
  } catch (const std::exception& error) {
    GST_ELEMENT_ERROR(self, STREAM, FAILED, ("%s", error.what()), (nullptr));
    return GST_FLOW_ERROR;
  }
  return GST_FLOW_OK;
}

void Finalize(GObject* object) {
  delete VL_VIDEO_LIMITER(object)->state;
  G_OBJECT_CLASS(gst_video_limiter_parent_class)->finalize(object);
}

void ReadClassParameters() {
  try {
    const vltool::EffectSession session(vltool::ModulePathForElement());
    classParameters = new std::vector<ElementParameter>(
        vltool::ElementParameters(vltool::SettableParameters(session.definitions())));
  } catch (const std::exception& error) {
    classParameters = new std::vector<ElementParameter>();
    classError = new std::string(error.what());
  }
}

void gst_video_limiter_class_init(GstVideoLimiterClass* klass) {
  GObjectClass* objectClass = G_OBJECT_CLASS(klass);
  GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
  objectClass->set_property = SetProperty;
  objectClass->get_property = GetProperty;
  objectClass->finalize = Finalize;

  g_object_class_install_property(
      objectClass, kPropModule,
      g_param_spec_string("module", "Module", "The effect module file the element loads",
                          nullptr,
                          static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
  ReadClassParameters();
  for (size_t k = 0; k < classParameters->size(); ++k) {
    g_object_class_install_property(objectClass, static_cast<guint>(kPropFirstParameter + k),
                                    PropertySpec((*classParameters)[k]));
  }

  GstCaps* caps = gst_caps_from_string(GST_VIDEO_CAPS_MAKE(VL_ELEMENT_FORMATS));
  gst_element_class_add_pad_template(
      elementClass, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, caps));
  gst_element_class_add_pad_template(
      elementClass, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps));
  gst_caps_unref(caps);
  gst_element_class_set_static_metadata(
      elementClass, "Video Limiter", "Filter/Effect/Video",
      "Keeps luma, chroma and composite signal inside broadcast-legal windows",
      "Video Limiter developers");

  GstBaseTransformClass* transformClass = GST_BASE_TRANSFORM_CLASS(klass);
  transformClass->start = Start;
  transformClass->stop = Stop;
  GST_VIDEO_FILTER_CLASS(klass)->transform_frame_ip = TransformFrameInPlace;
}

void gst_video_limiter_init(GstVideoLimiter* self) {
  self->state = new LimiterState();
  for (const ElementParameter& p : *classParameters) {
    self->state->values.push_back(p.defaultValue);
  }
  gst_base_transform_set_in_place(GST_BASE_TRANSFORM(self), TRUE);
}

gboolean PluginInit(GstPlugin* plugin) {
  return gst_element_register(plugin, "videolimiter", GST_RANK_NONE, VideoLimiterType());
}

}  // namespace

#define PACKAGE "videolimiter"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, videolimiter,
                  "Broadcast-legal luma, chroma and composite signal", PluginInit,
                  VL_ELEMENT_VERSION, "Proprietary", "Video Limiter", "https://example.invalid/")
