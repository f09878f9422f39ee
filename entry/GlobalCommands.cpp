// Global setup and global shutdown.
#include "entry/GlobalCommands.h"

#include "entry/DeclaredPixelFormats.h"
#include "glue/GlobalBlock.h"
#include "entry/PluginIdentity.h"
#include "glue/StringTable.h"
#include "glue/SuiteAccess.h"

namespace {

constexpr const char kSetupFailedText[] = "VideoLimiter could not be initialized.";

// Gives back whatever registerStrings left in the slot, then tells the user
// (when the host can write the text).
HostError FailGlobalSetup(InputRecord* input, OutputRecord* output, StringTableRef slot,
                          HostError code) {
  if (slot != nullptr) {
    input->releaseStrings(&slot);
  }
  output->outputFlags |= kOutputFlagShowMessage;
  if (input->utilities->copyText != nullptr) {
    input->utilities->copyText(output->messageText, kSetupFailedText);
  }
  return code;
}

// Setup makes what only these can give back: without them a table or a
// handle would be left with the host for good.
bool HasSetupCallbacks(const InputRecord* input) {
  const UtilityCallbacks* utilities = input->utilities;
  return input->registerStrings != nullptr && input->releaseStrings != nullptr &&
         utilities->allocateHandle != nullptr && utilities->freeHandle != nullptr;
}

// Releases the string table and gives the block's handle back, reaching the
// block through the input record's handle; nothing when there is no block.
// Shutdown does this, and so does a setup that finds a block still there.
void ReleaseGlobalBlock(InputRecord* input, OutputRecord* output) {
  if (input->globalHandle == nullptr || *input->globalHandle == nullptr) {
    return;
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
}

}  // namespace

HostError GlobalSetup(InputRecord* input, OutputRecord* output, ParameterDefinition**,
                      ImageRecord*) {
  // Without its records and callbacks there is nothing to set up, nor a way to
  // tell the user.
  if (input == nullptr || output == nullptr || input->utilities == nullptr) {
    return kHostErrBadInput;
  }
  if (!HasSetupCallbacks(input)) {
    return FailGlobalSetup(input, output, nullptr, kHostErrBadInput);
  }
  // A second setup without shutdown starts afresh: the host would otherwise
  // keep the first block and table for good.
  ReleaseGlobalBlock(input, output);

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
  if (*handle == nullptr) {
    // A handle with no block behind it is no memory either.
    input->utilities->freeHandle(handle);
    return FailGlobalSetup(input, output, slot, kHostErrNoHandle);
  }
  static_cast<GlobalBlock*>(*handle)->stringTable = slot;
  output->globalHandle = handle;
  input->globalHandle = handle;

  // Without the suite setup still counts as done; AcquireSuite has told the user.
  const void* acquired = nullptr;
  if (AcquireSuite(input, output, kPixelFormatSuiteName, kPixelFormatSuiteVersion, &acquired) !=
      kHostErrNone) {
    output->outputFlags |= kGlobalOutputFlags;
    output->version = kPluginVersionWord;
    return kHostErrNone;
  }
  const auto* suite = static_cast<const PixelFormatSuite1*>(acquired);
  if (suite->clearSupportedPixelFormats == nullptr || suite->addSupportedPixelFormat == nullptr) {
    // A suite that cannot take the formats: setup fails as a whole, leaving
    // no block, no table and the host's version and flags as they were.
    ReleaseSuite(input, output, kPixelFormatSuiteName, kPixelFormatSuiteVersion);
    ReleaseGlobalBlock(input, output);
    return FailGlobalSetup(input, output, nullptr, kHostErrBadInput);
  }
  suite->clearSupportedPixelFormats(input->effectRef);
  for (uint32_t code : kDeclaredPixelFormats) {
    suite->addSupportedPixelFormat(input->effectRef, code);
  }
  ReleaseSuite(input, output, kPixelFormatSuiteName, kPixelFormatSuiteVersion);
  output->outputFlags |= kGlobalOutputFlags;
  output->version = kPluginVersionWord;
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
  // Without the callbacks that give them back, the block and table stay as
  // they are and the host may send shutdown again.
  if (input->releaseStrings == nullptr || input->utilities->freeHandle == nullptr) {
    return kHostErrBadInput;
  }
  ReleaseGlobalBlock(input, output);
  return kHostErrNone;
}
