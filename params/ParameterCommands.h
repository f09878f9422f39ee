// The two parameter commands: parameter setup and the parameter-UI update.
#pragma once

#include "host/HostEffectInterface.h"
#include "host/ParameterDefinition.h"

// Command 4: defines parameters 1 to 19 with the host and writes the count 20.
// Returns 0, 516 without the group suite, the host's code of a failed add or
// group call (what was added before stays), or 514 without the records or the
// global block that holds our string table.
HostError RegisterParameters(InputRecord* input, OutputRecord* output,
                             ParameterDefinition** parameters, ImageRecord* outputImage);

// Command 14: hands the host copies of the six window sliders (5 to 10), each
// shown or hidden as the Reduction Axis (record 4) asks. Returns 514 when the
// records, the array or one of records 4 to 10 is missing, 0 otherwise, also
// when the host has no parameter-utility suite.
HostError UpdateParameterVisibility(InputRecord* input, OutputRecord* output,
                                    ParameterDefinition** parameters, ImageRecord* outputImage);
