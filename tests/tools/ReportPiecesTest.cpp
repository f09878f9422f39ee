#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tools/cli/ParameterAssignments.h"
#include "tools/pictures/ScopePicture.h"
#include "tools/effect/ToolError.h"

namespace vltool {
namespace {

// Definitions as a host may hold them: a name that fills its whole field, a
// popup whose translated entries are fewer than its choices, group markers.
std::vector<ParameterDefinition> OddDefinitions() {
  std::vector<ParameterDefinition> definitions(4);
  ParameterDefinition& slider = definitions[0];
  slider.parameterType = kParamTypeFloatSlider;
  std::memset(slider.name, 'S', sizeof slider.name);  // no terminator inside the field
  slider.valueArea.slider.validMin = -30.0f;
  slider.valueArea.slider.validMax = 30.0f;
  ParameterDefinition& popup = definitions[1];
  popup.parameterType = kParamTypePopup;
  std::strcpy(popup.name, "Axis");
  popup.valueArea.popup.choiceCount = 4;
  popup.valueArea.popup.choicesText = "One|Two";
  definitions[2].parameterType = kParamTypeGroupStart;
  std::strcpy(definitions[2].name, "Group");
  ParameterDefinition& checkbox = definitions[3];
  checkbox.parameterType = kParamTypeCheckbox;
  std::strcpy(checkbox.name, " ");
  checkbox.valueArea.checkbox.labelText = "Show It";
  return definitions;
}

TEST(ParameterAssignments, FollowWhatTheModuleRegisteredEvenWhenItIsOdd) {
  const std::vector<ParameterDefinition> definitions = OddDefinitions();
  const std::vector<SettableParameter> parameters = SettableParameters(definitions);
  ASSERT_EQ(parameters.size(), 3u);  // the group carries no value
  EXPECT_EQ(parameters[0].name, std::string(32, 'S'));
  EXPECT_EQ(parameters[0].index, 1);
  EXPECT_EQ(parameters[1].name, "Axis");
  EXPECT_EQ(parameters[2].name, "Show It");
  EXPECT_EQ(parameters[2].index, 4);

  EXPECT_EQ(ParseAssignment(std::string(32, 'S') + "=-30", parameters).number, -30.0);
  EXPECT_EQ(ParseAssignment("Axis=two", parameters).choice, 2);
  EXPECT_EQ(ParseAssignment("Axis=4", parameters).choice, 4);  // no text, still a choice
  EXPECT_EQ(ParseAssignment("show it=ON", parameters).choice, 1);
  EXPECT_EQ(AcceptedValues(parameters[1]), "one of \"One\", \"Two\", \"3\", \"4\" (or 1 to 4)");
  for (const char* bad : {"Axis=5", "Axis=0", "Axis=Three", "Show It=2", "Group=1"}) {
    EXPECT_THROW(ParseAssignment(bad, parameters), ToolError) << bad;
  }

  ParameterDefinition record{};
  record.parameterType = kParamTypePopup;
  ApplyAssignment(ParseAssignment("Axis=One", parameters), record);
  EXPECT_EQ(record.valueArea.popup.value, 1);
}

// Whatever a float frame holds, the traces stay inside their own pictures.
TEST(ScopePicture, ExtremeAndMissingValuesLandNowhereOutsideThePicture) {
  const float huge = 1e30f;  // finite in percent too, far beyond int
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<WorkingPixel> pixels{
      {huge, -huge, huge, 1}, {0, 0, -huge, 1},   {huge, 0, 0.5f, 1}, {0, 0, 0, 1},
      {inf, 0, 0.5f, 1},      {0, -inf, 0.5f, 1}, {nan, 0, 0.5f, 1},  {0, 0, nan, 1},
      {0.6f, -0.6f, 1.4f, 1}, {0, 0, 0.5f, 1},
  };
  // The same pixels as one row and as one column, in the working layout.
  uint64_t plotted = 0;
  ScopeTraces traces;
  for (const auto& [w, h] : {std::pair{10, 1}, std::pair{1, 10}}) {
    Frame frame = MakeFrame(kPixelFormatVuya32f, w, h);
    std::memcpy(frame.pixels.data(), pixels.data(), frame.pixels.size());
    traces.Add(PictureSamples(frame));
  }
  for (uint32_t count : traces.luma()) plotted += count;
  EXPECT_GE(plotted, 4u);  // black and grey on both passes, the rest off the scale
  const PictureCanvas image = DrawScopes({{"Input", &traces}, {"Output", &traces}}, {});
  EXPECT_EQ(image.width(), 2 * kScopePanelWidth + 3 * kScopeGap);
  EXPECT_EQ(image.rgb().size(), static_cast<size_t>(image.width()) * image.height() * 3);
}

}  // namespace
}  // namespace vltool
