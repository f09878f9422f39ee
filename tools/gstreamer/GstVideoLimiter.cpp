// The GStreamer element videolimiter: a GstVideoFilter that limits each
// buffer in place through the planar-limiting library, as videolimiter limits
// a YUV4MPEG2 stream of the same format. The properties are the module's own
// parameters; a change is taken under the object lock and reaches the module
// before the next buffer. Like level for sound, it posts an element message
// every `interval` with the shares of pixels outside each window before and
// after, so that a live pipeline can watch its legality.
#include <gst/gst.h>
#include <gst/video/gstvideofilter.h>
#include <gst/video/video.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/effect/EffectSession.h"
#include "tools/gstreamer/ElementModuleLocation.h"
#include "tools/gstreamer/ElementParameters.h"
#include "tools/gstreamer/FrameSamples.h"
#include "tools/gstreamer/LegalityTally.h"
#include "tools/planar/PlanarLimiter.h"

namespace {

using vltool::ElementParameter;

// What one element holds besides its GObject parts.
struct LimiterState {
  std::vector<double> values;          // one per ElementParameter, under the object lock
  bool valuesChanged = true;           // under the object lock
  bool postMessages = true;            // under the object lock
  GstClockTime interval = GST_SECOND;  // under the object lock
  std::unique_ptr<vltool::EffectSession> session;
  vltool::LimitScratch scratch;
  vltool::PlanarPicture packed;  // a packed frame's samples as planes
  vltool::LegalityTally tally;
  GstClockTime intervalStart = GST_CLOCK_TIME_NONE;  // running time of the tally's first frame
  GstClockTime nextMessage = 0;  // running time: every `interval` from the first frame
  GstClockTime untimed = 0;      // running time made up for buffers without times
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

enum { kPropModule = 1, kPropPostMessages, kPropInterval, kPropFirstParameter };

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
  return g_enum_register_static(typeName.c_str(), values);  // GLib copies the name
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
      // GObject would quietly drop a value outside a property's declared range and let
      // the pipeline run on the old one; the element takes any number and
      // refuses to start (or to go on) with one outside the parameter's range.
      char range[96];
      std::snprintf(range, sizeof range, ", %g to %g", p.minimum, p.maximum);
      const std::string blurb = p.label + range;
      return g_param_spec_double(name, nick, g_intern_string(blurb.c_str()), -G_MAXDOUBLE,
                                 G_MAXDOUBLE, p.defaultValue, flags);
    }
  }
}

// The effect parameter (its place in classParameters) property `id` stands
// for; none, with GObject's warning, for an id that is no parameter's.
std::optional<size_t> ParameterOfProperty(GObject* object, guint id, GParamSpec* spec) {
  const size_t k = id - kPropFirstParameter;
  if (classParameters == nullptr || id < kPropFirstParameter || k >= classParameters->size()) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    return std::nullopt;
  }
  return k;
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
  GstVideoLimiter* self = VL_VIDEO_LIMITER(object);
  if (id == kPropPostMessages || id == kPropInterval) {
    GST_OBJECT_LOCK(self);
    if (id == kPropPostMessages) {
      self->state->postMessages = g_value_get_boolean(value) != FALSE;
    } else {
      self->state->interval = g_value_get_uint64(value);
    }
    GST_OBJECT_UNLOCK(self);
    return;
  }
  const std::optional<size_t> parameter = ParameterOfProperty(object, id, spec);
  if (!parameter) {
    return;
  }
  const size_t k = *parameter;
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
  if (id == kPropPostMessages || id == kPropInterval) {
    GST_OBJECT_LOCK(self);
    if (id == kPropPostMessages) {
      g_value_set_boolean(value, self->state->postMessages);
    } else {
      g_value_set_uint64(value, self->state->interval);
    }
    GST_OBJECT_UNLOCK(self);
    return;
  }
  const std::optional<size_t> parameter = ParameterOfProperty(object, id, spec);
  if (!parameter) {
    return;
  }
  const size_t k = *parameter;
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
  auto window = [&](int32_t minimum, int32_t maximum) {
    return vltool::Window{
        static_cast<float>(state.session->parameter(minimum).valueArea.slider.value),
        static_cast<float>(state.session->parameter(maximum).valueArea.slider.value)};
  };
  state.tally.SetWindows({window(kParamLumaMin, kParamLumaMax),
                          window(kParamChromaMin, kParamChromaMax),
                          window(kParamSignalMin, kParamSignalMax)});
  return "";
}

// The buffer's end in running time: its own times, else made up from the
// frame rate (25 frames a second when the caps give none).
GstClockTime BufferEnd(GstVideoLimiter* self, GstBuffer* buffer) {
  LimiterState& state = *self->state;
  const GstVideoInfo& info = GST_VIDEO_FILTER(self)->in_info;
  GstClockTime duration = GST_BUFFER_DURATION(buffer);
  if (!GST_CLOCK_TIME_IS_VALID(duration)) {
    duration = info.fps_n > 0 ? gst_util_uint64_scale_int(GST_SECOND, info.fps_d, info.fps_n)
                              : GST_SECOND / 25;
  }
  const GstClockTime pts = GST_BUFFER_PTS(buffer);
  const GstClockTime start =
      GST_CLOCK_TIME_IS_VALID(pts)
          ? gst_segment_to_running_time(&GST_BASE_TRANSFORM(self)->segment, GST_FORMAT_TIME, pts)
          : GST_CLOCK_TIME_NONE;
  if (!GST_CLOCK_TIME_IS_VALID(start)) {
    state.untimed += duration;
    return state.untimed;
  }
  return start + duration;
}

// Once the frames since the last message span the interval, the message.
void PostWhenDue(GstVideoLimiter* self, GstBuffer* buffer, GstClockTime interval) {
  LimiterState& state = *self->state;
  const GstClockTime end = BufferEnd(self, buffer);
  // The first frame, or one from before the interval (a new segment): the
  // interval starts with it.
  if (!GST_CLOCK_TIME_IS_VALID(state.intervalStart) || end <= state.intervalStart) {
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    const GstClockTime start =
        GST_CLOCK_TIME_IS_VALID(pts)
            ? gst_segment_to_running_time(&GST_BASE_TRANSFORM(self)->segment, GST_FORMAT_TIME, pts)
            : GST_CLOCK_TIME_NONE;
    state.intervalStart = GST_CLOCK_TIME_IS_VALID(start) ? start : 0;
    state.nextMessage = state.intervalStart + interval;
  }
  if (end < state.nextMessage) {
    return;
  }
  const vltool::WindowShares before = state.tally.Before();
  const vltool::WindowShares after = state.tally.After();
  GstStructure* figures = gst_structure_new(
      "videolimiter", "running-time", G_TYPE_UINT64, state.intervalStart, "duration", G_TYPE_UINT64,
      end - state.intervalStart, "frames", G_TYPE_UINT64,
      static_cast<guint64>(state.tally.frames()), "before-luma", G_TYPE_DOUBLE, before.luma,
      "before-chroma", G_TYPE_DOUBLE, before.chroma, "before-signal", G_TYPE_DOUBLE, before.signal,
      "after-luma", G_TYPE_DOUBLE, after.luma, "after-chroma", G_TYPE_DOUBLE, after.chroma,
      "after-signal", G_TYPE_DOUBLE, after.signal, nullptr);
  gst_element_post_message(GST_ELEMENT(self), gst_message_new_element(GST_OBJECT(self), figures));
  state.tally.Reset();
  state.intervalStart = end;
  // On the same grid however the frames fall, past any gap in the stream.
  do {
    state.nextMessage += interval;
  } while (state.nextMessage <= end);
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
  LimiterState& state = *VL_VIDEO_LIMITER(transform)->state;
  state.session.reset();
  state.tally.Reset();
  state.intervalStart = GST_CLOCK_TIME_NONE;
  state.untimed = 0;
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
    GST_OBJECT_LOCK(self);
    const bool post = state.postMessages;
    const GstClockTime interval = state.interval;
    GST_OBJECT_UNLOCK(self);
    const bool packed = vltool::IsPackedFrame(*frame);
    if (packed) {
      vltool::UnpackFrame(*frame, state.packed);
    }
    const vltool::PictureBytes samples =
        packed ? vltool::BytesOf(state.packed) : vltool::SamplesOfFrame(*frame);
    if (post) {
      state.tally.AddBefore(samples);
    }
    const uint64_t changed = vltool::LimitPictureInPlace(*state.session, samples, state.scratch);
    if (packed && changed != 0) {
      vltool::PackFrame(state.packed, *frame);
    }
    if (post) {
      state.tally.AddAfter(samples);
      PostWhenDue(self, frame->buffer, interval);
    }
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
      g_param_spec_string("module", "Module", "The effect module file the element loads", nullptr,
                          static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      objectClass, kPropPostMessages,
      g_param_spec_boolean("post-messages", "Post Messages",
                           "Post an element message with the shares outside each window "
                           "every interval",
                           TRUE,
                           static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                    GST_PARAM_MUTABLE_PLAYING)));
  g_object_class_install_property(
      objectClass, kPropInterval,
      g_param_spec_uint64("interval", "Interval", "Nanoseconds of video each message covers", 1,
                          G_MAXUINT64, GST_SECOND,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                   GST_PARAM_MUTABLE_PLAYING)));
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
