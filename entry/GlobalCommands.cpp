// Global setup and global shutdown.
#include "entry/GlobalCommands.h"

#include "entry/DeclaredPixelFormats.h"
#include "glue/GlobalBlock.h"
#include "entry/PluginIdentity.h"
#include "glue/StringTable.h"
#include "glue/SuiteAccess.h"

namespace {

constexpr const char kSetupFailedText[] = "VideoLimiter could not be initialized.";

// Gives back whatever registerStrings left in the slot, then tells the user.
HostError FailGlobalSetup(InputRecord* input, OutputRecord* output, StringTableRef slot,
                          HostError code) {
  if (slot != nullptr) {
    input->releaseStrings(&slot);
  }
  output->outputFlags |= kOutputFlagShowMessage;
  input->utilities->copyText(output->messageText, kSetupFailedText);
  return code;
}

void DeclarePixelFormats(const InputRecord* input, const PixelFormatSuite1* suite) {
  suite->clearSupportedPixelFormats(input->effectRef);
  for (uint32_t code : kDeclaredPixelFormats) {
    suite->addSupportedPixelFormat(input->effectRef, code);
  }
}

}  // namespace

HostError GlobalSetup(InputRecord* input, OutputRecord* output, ParameterDefinition**,
                      ImageRecord*) {
  // Without its records and callbacks there is nothing to set up, nor a way to
  // tell the user.
  if (input == nullptr || output == nullptr || input->utilities == nullptr) {
    return kHostErrBadInput;
  }
  // The host reads the descriptor through the slot and writes the table's handle back.
  StringTableRef slot = const_cast<StringTableDescriptor*>(&kStringTableDescriptor);
  const HostError registered = input->registerStrings(&slot, kStringTableMagic);
  if (registered != kHostErrNone) {
    return FailGlobalSetup(input, output, slot, registered);
  }

  HostHandle handle = input->utilities->allocateHandle(sizeof(GlobalBlock));
  if (handle == nullptr) {
    return FailGlobalSetup(input, output, slot, kHostErrNoHandle);
  }
  static_cast<GlobalBlock*>(*handle)->stringTable = slot;
  output->globalHandle = handle;
  input->globalHandle = handle;

  output->outputFlags |= kGlobalOutputFlags;
  output->version = kPluginVersionWord;

  // Without the suite setup still counts as done; AcquireSuite has told the user.
  const void* suite = nullptr;
  if (AcquireSuite(input, output, kPixelFormatSuiteName, kPixelFormatSuiteVersion, &suite) !=
      kHostErrNone) {
    return kHostErrNone;
  }
  DeclarePixelFormats(input, static_cast<const PixelFormatSuite1*>(suite));
  ReleaseSuite(input, output, kPixelFormatSuiteName, kPixelFormatSuiteVersion);
  return kHostErrNone;
}

HostError GlobalShutdown(InputRecord* input, OutputRecord* output, ParameterDefinition**,
                         ImageRecord*) {
  if (input == nullptr || input->utilities == nullptr) {
    return kHostErrBadInput;
  }
  // After a failed setup the host may still send shutdown: there is no block
  // then, and nothing of ours to release.
  if (input->globalHandle == nullptr || *input->globalHandle == nullptr) {
    return kHostErrNone;
  }

  StringTableRef slot = static_cast<const GlobalBlock*>(*input->globalHandle)->stringTable;
  input->releaseStrings(&slot);

  // The host fills both records with the same handle.
  HostHandle outputHandle = output != nullptr && output->globalHandle != nullptr
                                ? output->globalHandle
                                : input->globalHandle;
  if (*outputHandle != nullptr) {
    static_cast<GlobalBlock*>(*outputHandle)->stringTable = nullptr;
  }

  input->utilities->freeHandle(input->globalHandle);
  if (output != nullptr) {
    output->globalHandle = nullptr;
  }
  input->globalHandle = nullptr;
  return kHostErrNone;
}
