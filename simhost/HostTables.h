// The functions a host hands the effect, gathered in one record.
#pragma once

#include "host/HostEffectInterface.h"

namespace simhost {

// Everything a host hands the effect to call: the input record's own slots,
// the utility table, the suite broker (or none) and the suites it gives out.
struct HostTables {
  decltype(InputRecord::addParameter) addParameter;
  decltype(InputRecord::registerStrings) registerStrings;
  decltype(InputRecord::lookupString) lookupString;
  decltype(InputRecord::releaseStrings) releaseStrings;
  UtilityCallbacks utilities;
  SuiteBroker broker;
  bool brokerGiven;  // false: the input record carries no broker
  PixelFormatSuite1 pixelFormatSuite;
  GroupParamSuite1 groupParamSuite;
  ParamUtilsSuite2 paramUtilsSuite;
};

}  // namespace simhost
