// The two commands that frame the plug-in's life in the host.
#pragma once

#include "host/HostEffectInterface.h"
#include "params/ParameterDefinition.h"

// Registers the string table, creates the global block, states our version
// and flags and declares the pixel formats we accept.
HostError GlobalSetup(InputRecord* input, OutputRecord* output, ParameterDefinition** parameters,
                      ImageRecord* outputImage);

// Releases the string table and gives the global block back. Always 0.
HostError GlobalShutdown(InputRecord* input, OutputRecord* output, ParameterDefinition** parameters,
                         ImageRecord* outputImage);
