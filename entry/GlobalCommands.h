// The two commands that frame the plug-in's life in the host.
#pragma once

#include "host/HostEffectInterface.h"
#include "host/ParameterDefinition.h"

// Registers the string table, creates the global block, states our version
// and flags and declares the pixel formats we accept. 514 when the host
// hands no input or output record or no utility callbacks.
HostError GlobalSetup(InputRecord* input, OutputRecord* output, ParameterDefinition** parameters,
                      ImageRecord* outputImage);

// Releases the string table and gives the global block back. 0, also when
// there is no block; 514 only when the host hands no input record or no
// utility callbacks.
HostError GlobalShutdown(InputRecord* input, OutputRecord* output, ParameterDefinition** parameters,
                         ImageRecord* outputImage);
