// What the host must be given at parameter setup, written out independently of
// the plug-in's own table so that a slip in either shows.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "host/ParameterDefinition.h"

// One row describes one parameter in the terms the host receives. Columns that don't apply to a
// row's type stay 0 or null. Rows run in index order from 1 without gaps, so parameter 13 sits at
// slot 12; tests subscript by index - 1 and break if a row is moved or skipped.
struct ExpectedParameter {
  int32_t index;
  int32_t type;
  const char* name;
  const char* detail;  // checkbox label or popup entries; null otherwise
  uint32_t parameterFlags;
  // Written by hand, not counted from detail, so the two must be changed together: three bars in
  // kAxisChoices mean 4 here.
  int16_t choiceCount;
  // Counts from 1, as the popup's value does: 4 on Reduction Axis selects the last entry, Smart
  // Limit. 0 means the row is no popup.
  int16_t defaultChoice;
  // One pair of limits per slider: the tests expect both the valid range and the slider range to
  // equal it.
  float minimum;
  float maximum;
  float defaultValue;
  uint16_t displayFlags;
  uint32_t sliderFlags;
};

inline constexpr int kCheckbox = kParamTypeCheckbox;
inline constexpr int kPopup = kParamTypePopup;
inline constexpr int kSlider = kParamTypeFloatSlider;
// Starts and ends pair up like brackets: 12 opens the outer group, 13 the inner one, 18 closes the
// inner and 19 the outer, leaving sliders 14 to 17 inside both.
inline constexpr int kGroupStart = kParamTypeGroupStart;
inline constexpr int kGroupEnd = kParamTypeGroupEnd;

inline constexpr const char kLayoutChoices[] = "Horizontal|Vertical";
inline constexpr const char kAxisChoices[] = "Luma|Chroma|Chroma and Luma|Smart Limit";
// The literals join into one string, so the bar ending the first piece matters: without it the
// third and fourth entries would merge and leave four instead of five.
inline constexpr const char kMethodChoices[] =
    "Highlights Compression|Midtones Compression|Shadows Compression|"
    "Highlights and Shadows Compression|Compress All";

// clang-format off
inline constexpr std::array<ExpectedParameter, 19> kExpectedParameters = {{
    // index type         name                      detail             flags count dflt  min  max    default disp slider
    {1,  kCheckbox,   " ",                      "Show Split View", 0x2,  0, 0,   0,   0,     0,   0, 0},
    {2,  kPopup,      "Layout",                 kLayoutChoices,    0,    2, 1,   0,   0,     0,   0, 0},
    {3,  kSlider,     "Split View Percent",     nullptr,           0,    0, 0,   0,   100,   50,  1, 1},
    {4,  kPopup,      "Reduction Axis",         kAxisChoices,      0x42, 4, 4,   0,   0,     0,   0, 0},
    {5,  kSlider,     "Luma Min",               nullptr,           0x40, 0, 0,   -30, 30,    0,   1, 0},
    {6,  kSlider,     "Luma Max",               nullptr,           0x40, 0, 0,   70,  130,   100, 1, 0},
    {7,  kSlider,     "Chroma Min",             nullptr,           0x40, 0, 0,   -30, 30,    -30, 1, 0},
    {8,  kSlider,     "Chroma Max",             nullptr,           0x40, 0, 0,   70,  130,   130, 1, 0},
    {9,  kSlider,     "Signal Min",             nullptr,           0x40, 0, 0,   -30, 30,    -30, 1, 0},
    {10, kSlider,     "Signal Max",             nullptr,           0x40, 0, 0,   70,  130,   130, 1, 0},
    {11, kPopup,      "Reduction Method",       kMethodChoices,    0x2,  5, 5,   0,   0,     0,   0, 0},
    {12, kGroupStart, "Tonal Range Definition", nullptr,           0,    0, 0,   0,   0,     0,   0, 0},
    {13, kGroupStart, " ",                      nullptr,           0x20, 0, 0,   0,   0,     0,   0, 0},
    {14, kSlider,     "Shadow Threshold",       nullptr,           0,    0, 0,   0,   255,   64,  0, 0},
    {15, kSlider,     "Shadow Softness",        nullptr,           0,    0, 0,   0,   255,   10,  0, 0},
    {16, kSlider,     "Highlight Threshold",    nullptr,           0,    0, 0,   0,   255,   192, 0, 0},
    {17, kSlider,     "Highlight Softness",     nullptr,           0,    0, 0,   0,   255,   10,  0, 0},
    {18, kGroupEnd,   "",                       nullptr,           0,    0, 0,   0,   0,     0,   0, 0},
    {19, kGroupEnd,   "",                       nullptr,           0,    0, 0,   0,   0,     0,   0, 0},
}};
// clang-format on
