/*
 * Builds the effect XML as one string: KdenliveDescription puts a fixed head and tail around one
 * element per parameter, in the order given, and Parameter picks the element's form by the
 * record's type. Names from the module go through Escaped before they enter the markup. No file is
 * touched here; the caller gets the text.
 */
#include "tools/frei0r/KdenliveDescription.h"

#include <cstdio>

#include "tools/frei0r/Frei0rParameters.h"

namespace vlfrei0r {

namespace {

std::string Decimal(double value) {
  char text[64];
  // Nine significant digits are enough to bring a 32-bit float back exactly.
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

std::string Escaped(const std::string& text) {
  std::string s;
  // One pass over the source characters, so the ampersand of an entity just added is not escaped
  // again.
  for (const char c : text) {
    switch (c) {
      case '&':
        s += "&amp;";
        break;
      case '<':
        s += "&lt;";
        break;
      case '>':
        s += "&gt;";
        break;
      case '"':
        s += "&quot;";
        break;
      default:
        s += c;
    }
  }
  return s;
}

std::string Parameter(const vltool::SettableParameter& p) {
  const std::string name = Escaped(p.name);
  const ParameterValueArea& area = p.record->valueArea;
  std::string s;
  switch (p.record->parameterType) {
    case kParamTypeCheckbox:
      s = "  <parameter type=\"bool\" name=\"" + name + "\" default=\"" +
          (area.checkbox.defaultValue != 0 ? "1" : "0") + "\">\n";
      break;
    case kParamTypePopup: {
      std::string values;
      std::string names;
      // Both lists run in step, entry c at the same place in each: three entries give "1;2;3" and
      // three names parted by commas.
      for (int32_t c = 1; c <= area.popup.choiceCount; ++c) {
        values += (c > 1 ? ";" : "") + std::to_string(c);
        names += (c > 1 ? "," : "") + Escaped(PopupChoiceName(p, c));
      }
      s = "  <parameter type=\"list\" name=\"" + name + "\" default=\"" +
          std::to_string(area.popup.defaultChoice) + "\" paramlist=\"" + values + "\">\n" +
          "    <paramlistdisplay>" + names + "</paramlistdisplay>\n";
      break;
    }
    case kParamTypeFloatSlider:
    default: {
      // On 70..130 the factor is 60 and the offset 70, so a host value of 0.5 shows as 100;
      // default, min and max are already in the slider's units.
      const FloatSliderValue& slider = area.slider;
      s = "  <parameter type=\"constant\" name=\"" + name + "\" default=\"" +
          Decimal(slider.defaultValue) + "\" min=\"" + Decimal(slider.validMin) + "\" max=\"" +
          Decimal(slider.validMax) + "\" factor=\"" +
          Decimal(static_cast<double>(slider.validMax) - slider.validMin) + "\" offset=\"" +
          Decimal(slider.validMin) + "\" decimals=\"" + std::to_string(slider.precision) + "\">\n";
      break;
    }
  }
  return s + "    <name>" + name + "</name>\n  </parameter>\n";
}

}  // namespace

std::string KdenliveDescription(const std::vector<vltool::SettableParameter>& parameters) {
  std::string s =
      "<!DOCTYPE kpartgui>\n"
      "<effect tag=\"frei0r.videolimiter\" id=\"frei0r.videolimiter\">\n"
      "  <name>Video Limiter</name>\n"
      "  <description>Keeps luma, composite and R'G'B' inside broadcast limits</description>\n"
      "  <author>Video Limiter</author>\n";
  for (const vltool::SettableParameter& p : parameters) {
    s += Parameter(p);
  }
  return s + "</effect>\n";
}

}  // namespace vlfrei0r
