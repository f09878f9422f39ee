/*
 * The host's record for one parameter, and the indices by which every command
 * reads the host's parameter array. Plain C layout, shared with the host.
 */
#ifndef VIDEOLIMITER_PARAMS_PARAMETERDEFINITION_H
#define VIDEOLIMITER_PARAMS_PARAMETERDEFINITION_H

#include <stdint.h>

#include "host/HostEffectInterface.h"

#ifdef __cplusplus
extern "C" {
#endif

/* parameterType codes */
enum {
  /* ParameterValueArea has no tag of its own, so this code tells which of its members applies. */
  kParamTypeCheckbox = 4,
  kParamTypePopup = 7,
  kParamTypeFloatSlider = 10,
  kParamTypeGroupStart = 13,
  kParamTypeGroupEnd = 14
};

/* interfaceFlags: the control is hidden. */
enum { kInterfaceFlagHidden = 0x200 };

/* Parameter indices; 0 is the input layer, which the host supplies. */
enum {
  /* These are positions in the host's array, not StringIndex values: the reduction axis is
     parameter 4, but its name is text 11. */
  kParamInput = 0,
  kParamShowSplitView = 1,
  kParamSplitViewLayout = 2,
  kParamSplitViewPercent = 3,
  kParamReductionAxis = 4,
  kParamLumaMin = 5,
  kParamLumaMax = 6,
  kParamChromaMin = 7,
  kParamChromaMax = 8,
  kParamSignalMin = 9,
  kParamSignalMax = 10,
  kParamReductionMethod = 11,
  kParamTonalRangeDefinition = 12,
  kParamTonalRangeControls = 13,
  kParamShadowThreshold = 14,
  kParamShadowThresholdSoft = 15,
  kParamHighlightThreshold = 16,
  kParamHighlightThresholdSoft = 17,
  /* The ends come in reverse order of their starts: 18 pairs with 13 and 19 with 12, so parameters
     14 to 17 lie inside both. */
  kParamTonalRangeControlsEnd = 18,
  kParamTonalRangeDefinitionEnd = 19,
  /* Counts index 0 too, so 19 parameters follow the input layer. */
  kParamCount = 20
};

/* The value area is larger than its largest typed member: FloatSliderValue takes 88 of the 120
   bytes. */
enum { kParameterNameBytes = 32, kParameterValueAreaBytes = 120 };

/* displayFlags of a float slider: the value is a percentage. */
enum { kSliderDisplayPercent = 1 };

typedef struct CheckboxValue {
  int32_t value; /* 0 off, anything else on */
  uint8_t defaultValue;
  /* Fills bytes 5 to 7 so that the pointer starts at offset 8. */
  uint8_t reserved[3];
  const char* labelText;
} CheckboxValue;

typedef struct PopupValue {
  /* For "Horizontal|Vertical", 1 is Horizontal and 2 is Vertical; subtract 1 before using it as a
     zero-based index. */
  int32_t value; /* chosen entry, counted from 1 */
  /* Must agree with the number of entries in choicesText, 2 for "Horizontal|Vertical". */
  int16_t choiceCount;
  int16_t defaultChoice;   /* counted from 1 */
  const char* choicesText; /* entries separated by "|" */
} PopupValue;

typedef struct FloatSliderValue {
  /* A double, while the limits and the default below are floats. */
  double value;
  double reservedValue;
  char reservedText[32];
  float validMin;
  float validMax;
  float sliderMin;
  float sliderMax;
  float defaultValue;
  int16_t precision;
  uint16_t displayFlags; /* kSliderDisplayPercent or 0 */
  uint32_t sliderFlags;
  float responseTolerance;
  uint8_t useResponseExponent;
  uint8_t reserved[3];
  float responseExponent;
} FloatSliderValue;

/* All members start at the same address. A checkbox and a popup both begin with a 32-bit integer,
   but a slider begins with a double, so reading the wrong member gives a meaningless value. */
typedef union ParameterValueArea {
  CheckboxValue checkbox;
  PopupValue popup;
  FloatSliderValue slider;
  ImageRecord layer; /* the input layer, index 0 */
  /* Fixes the union at 120 bytes whichever member is in use. */
  unsigned char bytes[kParameterValueAreaBytes];
  double alignment;
} ParameterValueArea;

/* A 56-byte header followed by the 120-byte value area makes 176 bytes, the step from one record
   to the next if they are stored in a row. */
typedef struct ParameterDefinition {
  int32_t identifier;
  uint32_t interfaceFlags;
  int16_t controlWidth;
  int16_t controlHeight;
  int32_t parameterType;
  char name[kParameterNameBytes];
  uint32_t parameterFlags;
  uint32_t reserved;
  ParameterValueArea valueArea;
} ParameterDefinition;

#ifdef __cplusplus
} /* extern "C" */

#include <cstddef>

/* Checked only when compiled as C++. A field added, resized or moved would make the host and the
   plug-in read different bytes, so a failure here means the layout has to be restored, not the
   number adjusted. */
static_assert(sizeof(ParameterDefinition) == 176);
static_assert(offsetof(ParameterDefinition, interfaceFlags) == 4);
static_assert(offsetof(ParameterDefinition, controlWidth) == 8);
static_assert(offsetof(ParameterDefinition, controlHeight) == 10);
static_assert(offsetof(ParameterDefinition, parameterType) == 12);
static_assert(offsetof(ParameterDefinition, name) == 16);
static_assert(offsetof(ParameterDefinition, parameterFlags) == 48);
static_assert(offsetof(ParameterDefinition, reserved) == 52);
static_assert(offsetof(ParameterDefinition, valueArea) == 56);
static_assert(sizeof(ParameterValueArea) == kParameterValueAreaBytes);
static_assert(offsetof(CheckboxValue, labelText) == 8);
static_assert(offsetof(PopupValue, choiceCount) == 4);
static_assert(offsetof(PopupValue, defaultChoice) == 6);
static_assert(offsetof(PopupValue, choicesText) == 8);
static_assert(offsetof(FloatSliderValue, validMin) == 48);
static_assert(offsetof(FloatSliderValue, defaultValue) == 64);
static_assert(offsetof(FloatSliderValue, precision) == 68);
static_assert(offsetof(FloatSliderValue, displayFlags) == 70);
static_assert(offsetof(FloatSliderValue, sliderFlags) == 72);
static_assert(offsetof(FloatSliderValue, responseTolerance) == 76);
static_assert(offsetof(FloatSliderValue, useResponseExponent) == 80);
static_assert(offsetof(FloatSliderValue, responseExponent) == 84);
#endif

#endif /* VIDEOLIMITER_PARAMS_PARAMETERDEFINITION_H */
