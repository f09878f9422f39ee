// Placeholder until the parameter commands are built.
#include "params/ParameterCommands.h"

HostError RegisterParameters(InputRecord*, OutputRecord*, ParameterDefinition**, ImageRecord*) {
  return kHostErrNone;
}

HostError UpdateParameterVisibility(InputRecord*, OutputRecord*, ParameterDefinition**,
                                    ImageRecord*) {
  return kHostErrNone;
}
