// The render command: one limited output frame from the effect's input layer.
#pragma once

#include "host/HostEffectInterface.h"
#include "host/ParameterDefinition.h"

HostError Render(InputRecord* input, OutputRecord* output, ParameterDefinition** parameters,
                 ImageRecord* outputImage);
