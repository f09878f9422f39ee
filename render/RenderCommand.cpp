// Placeholder until the render command is built.
#include "render/RenderCommand.h"

HostError Render(InputRecord*, OutputRecord*, ParameterDefinition**, ImageRecord*) {
  return kHostErrNone;
}
