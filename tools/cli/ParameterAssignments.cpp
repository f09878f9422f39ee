/*
 * Turns the module's parameter definitions into settable entries, checks NAME=VALUE texts against
 * them and writes accepted values into host records. SettableParameters runs first: its entries
 * feed ParseAssignment, AcceptedValues and ParameterListing, and they point into the definitions
 * passed in, so that vector has to stay alive and unchanged. ParseAssignment yields a checked
 * index, type and value, which ApplyAssignment stores without checking again. Listing, error
 * messages and popup matching share the texts of ChoiceName, so what is shown is what is compared.
 */
#include "tools/cli/ParameterAssignments.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/frame/ToolError.h"

namespace vltool {

namespace {

std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t");
  // Blank text has no first character to keep; past this check find_last_not_of must find one too,
  // so the length below can't wrap.
  if (begin == std::string::npos) {
    return "";
  }
  const size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

std::string Lower(std::string text) {
  // tolower is undefined for most negative values, so bytes above 127 go in as unsigned char.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Decimal(double value) {
  char text[64];
  // %g keeps six significant digits and drops trailing zeros: 70.0 becomes "70" and 0.1234567
  // becomes "0.123457".
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Empty entries are kept so that position still matches choice number: "A||B" gives three entries
// and B stays choice 3.
std::vector<std::string> SplitChoices(const char* text) {
  std::vector<std::string> choices;
  if (text == nullptr) {
    return choices;
  }
  std::string entry;
  for (const char* p = text;; ++p) {
    if (*p == '|' || *p == '\0') {
      choices.push_back(entry);
      entry.clear();
      if (*p == '\0') {
        break;
      }
    } else {
      entry += *p;
    }
  }
  return choices;
}

// A popup's entry text, or its number when the module gave no text for it.
std::string ChoiceName(const SettableParameter& p, int32_t choice) {
  const size_t i = static_cast<size_t>(choice - 1);
  if (choice >= 1 && i < p.choices.size() && !p.choices[i].empty()) {
    return p.choices[i];
  }
  return std::to_string(choice);
}

// Decimal numbers only ("100", "-7.5", "1e2"): no hexadecimal, no spaces, and
// the same in every locale.
bool ParseNumber(const std::string& text, double& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  // from_chars stops at the first character it can't use, so "12x" fails on ptr != end; it also
  // reads "inf" and "nan", which isfinite turns down.
  return !text.empty() && ec == std::errc() && ptr == end && std::isfinite(value);
}

std::string TypeName(int32_t type) {
  switch (type) {
    case kParamTypeCheckbox:
      return "checkbox";
    case kParamTypePopup:
      return "popup";
    case kParamTypeFloatSlider:
      return "slider";
    default:
      return "other";
  }
}

std::string DefaultText(const SettableParameter& p) {
  switch (p.record->parameterType) {
    case kParamTypeCheckbox:
      return p.record->valueArea.checkbox.defaultValue != 0 ? "on" : "off";
    case kParamTypePopup:
      return ChoiceName(p, p.record->valueArea.popup.defaultChoice);
    case kParamTypeFloatSlider:
      return Decimal(p.record->valueArea.slider.defaultValue);
    default:
      return "";
  }
}

}  // namespace

std::vector<SettableParameter> SettableParameters(
    const std::vector<ParameterDefinition>& definitions) {
  std::vector<SettableParameter> parameters;
  for (size_t k = 0; k < definitions.size(); ++k) {
    const ParameterDefinition& d = definitions[k];
    // k runs over skipped groups too, so the index stays in step with the host: a checkbox after
    // one group is parameter 2, though it is the first entry here.
    SettableParameter p{static_cast<int32_t>(k + 1), "", &d, {}};
    // The name field may fill all 32 bytes; never read past it.
    const std::string name(d.name, strnlen(d.name, sizeof d.name));
    switch (d.parameterType) {
      case kParamTypeCheckbox:
        p.name =
            Trim(d.valueArea.checkbox.labelText != nullptr ? d.valueArea.checkbox.labelText : name);
        // A label of blanks gives way to the name field; when that is blank too, the entry is
        // dropped below, as no assignment could name it.
        if (p.name.empty()) {
          p.name = Trim(name);
        }
        break;
      case kParamTypePopup:
        p.name = Trim(name);
        p.choices = SplitChoices(d.valueArea.popup.choicesText);
        break;
      case kParamTypeFloatSlider:
        p.name = Trim(name);
        break;
      default:
        continue;  // groups carry no value
    }
    if (!p.name.empty()) {
      parameters.push_back(std::move(p));
    }
  }
  return parameters;
}

std::string AcceptedValues(const SettableParameter& p) {
  switch (p.record->parameterType) {
    case kParamTypeCheckbox:
      return "on or off";
    case kParamTypePopup: {
      std::string s = "one of ";
      const int32_t count = p.record->valueArea.popup.choiceCount;
      // The module's count rules, not the number of texts: a count of 3 with "A|B" lists "A", "B",
      // "3".
      for (int32_t c = 1; c <= count; ++c) {
        if (c > 1) {
          s += ", ";
        }
        s += "\"" + ChoiceName(p, c) + "\"";
      }
      return s + " (or 1 to " + std::to_string(count) + ")";
    }
    case kParamTypeFloatSlider:
      return "a number from " + Decimal(p.record->valueArea.slider.validMin) + " to " +
             Decimal(p.record->valueArea.slider.validMax);
    default:
      return "nothing";
  }
}

ParameterAssignment ParseAssignment(const std::string& text,
                                    const std::vector<SettableParameter>& parameters) {
  // Only the first '=' splits, so a value may hold one itself: "Name=a=b" gives the value "a=b".
  const size_t equals = text.find('=');
  if (equals == std::string::npos) {
    throw UsageError("--set takes \"NAME=VALUE\" (got \"" + text + "\")");
  }
  const std::string name = Trim(text.substr(0, equals));
  const std::string value = Trim(text.substr(equals + 1));
  // Case is ignored, and of two parameters with the same name the first one registered is taken.
  const auto found = std::find_if(parameters.begin(), parameters.end(),
                                  [&](const auto& p) { return Lower(p.name) == Lower(name); });
  if (found == parameters.end()) {
    std::string names;
    for (const auto& p : parameters) {
      names += (names.empty() ? "\"" : ", \"") + p.name + "\"";
    }
    throw UsageError("no parameter named \"" + name + "\"; the parameters are " + names);
  }
  const SettableParameter& p = *found;
  // Throws on every call; the declared return type only lets the branches below write `return
  // refuse()`.
  auto refuse = [&]() -> ParameterAssignment {
    throw UsageError("\"" + p.name + "\" takes " + AcceptedValues(p) + " (got \"" + value + "\")");
  };
  ParameterAssignment assignment;
  assignment.index = p.index;
  assignment.type = p.record->parameterType;
  switch (p.record->parameterType) {
    case kParamTypeCheckbox: {
      const std::string v = Lower(value);
      if (v == "on" || v == "1" || v == "true" || v == "yes") {
        assignment.choice = 1;
      } else if (v == "off" || v == "0" || v == "false" || v == "no") {
        assignment.choice = 0;
      } else {
        return refuse();
      }
      return assignment;
    }
    case kParamTypePopup: {
      const int32_t count = p.record->valueArea.popup.choiceCount;
      // Entry texts are tried before numbers, so an entry whose text is "2" wins over the second
      // entry.
      for (int32_t c = 1; c <= count; ++c) {
        if (Lower(ChoiceName(p, c)) == Lower(value)) {
          assignment.choice = c;
          return assignment;
        }
      }
      double number = 0.0;
      // The range is checked before the cast, which keeps the conversion to int32_t defined. "2"
      // and "2e0" both pick entry 2, while "2.5" fails the floor test.
      if (ParseNumber(value, number) && number >= 1 && number <= count &&
          number == std::floor(number)) {
        assignment.choice = static_cast<int32_t>(number);
        return assignment;
      }
      return refuse();
    }
    case kParamTypeFloatSlider: {
      double number = 0.0;
      const FloatSliderValue& slider = p.record->valueArea.slider;
      // Both limits are inclusive: with 70 to 130, "130" passes and "130.5" is refused, not
      // clamped.
      if (!ParseNumber(value, number) || number < slider.validMin || number > slider.validMax) {
        return refuse();
      }
      assignment.number = number;
      return assignment;
    }
    default:
      return refuse();
  }
}

// The assignment's type picks the field, so `record` has to be the one its index names; the
// record's own type isn't compared.
void ApplyAssignment(const ParameterAssignment& assignment, ParameterDefinition& record) {
  switch (assignment.type) {
    case kParamTypeCheckbox:
      record.valueArea.checkbox.value = assignment.choice;
      break;
    case kParamTypePopup:
      record.valueArea.popup.value = assignment.choice;
      break;
    case kParamTypeFloatSlider:
      record.valueArea.slider.value = assignment.number;
      break;
    default:
      break;
  }
}

std::string ParameterListing(const std::vector<SettableParameter>& parameters) {
  std::string s;
  char line[512];
  std::snprintf(line, sizeof line, "%-22s %-9s %-13s %s\n", "NAME", "TYPE", "DEFAULT", "ACCEPTS");
  s += line;
  for (const auto& p : parameters) {
    std::snprintf(line, sizeof line, "%-22s %-9s %-13s %s\n", p.name.c_str(),
                  TypeName(p.record->parameterType).c_str(), DefaultText(p).c_str(),
                  AcceptedValues(p).c_str());
    s += line;
  }
  return s;
}

}  // namespace vltool
