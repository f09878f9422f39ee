// The two parameter commands: parameter setup and the parameter-UI update.
#pragma once

#include "host/HostEffectInterface.h"
#include "params/ParameterDefinition.h"

HostError RegisterParameters(InputRecord* input, OutputRecord* output,
                             ParameterDefinition** parameters, ImageRecord* outputImage);

HostError UpdateParameterVisibility(InputRecord* input, OutputRecord* output,
                                    ParameterDefinition** parameters, ImageRecord* outputImage);
