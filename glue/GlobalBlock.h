// The plug-in's only data kept from one command to the next. It lives in a
// host handle that the host hands back in InputRecord::globalHandle.
#pragma once

#include "host/HostEffectInterface.h"

struct GlobalBlock {
  StringTableRef stringTable;  // the handle registerStrings gave for our string table
};
static_assert(sizeof(GlobalBlock) == 8);
