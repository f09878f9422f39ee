// The one way every command obtains and gives back a host suite.
#pragma once

#include <cstdint>

#include "host/HostEffectInterface.h"

// Asks the host's broker for suite `name` at `version`. Returns 0 with *suite
// set, or 516 with *suite null after setting the message flag and the text
// "Not able to acquire VXFX Suite." in the output record. A broker missing
// either of its functions counts as none.
HostError AcquireSuite(const InputRecord* input, OutputRecord* output, const char* name,
                       int32_t version, const void** suite);

// Gives back a suite obtained by AcquireSuite. Returns 0, or 516 with the
// message "Not able to release VXFX Suite." when the host has no broker.
HostError ReleaseSuite(const InputRecord* input, OutputRecord* output, const char* name,
                       int32_t version);
