// Parameter setup: defines the nineteen parameters of kParameterTable with the
// host, each from a cleared record, and tells the host the count.
#include <cstring>
#include <string>

#include "glue/GlobalBlock.h"
#include "glue/ScopedSuite.h"
#include "params/ParameterCommands.h"
#include "params/ParameterDefaults.h"
#include "params/ParameterTable.h"

namespace {

constexpr size_t kMaxNameLength = kParameterNameBytes - 1;

// The host's text for one string-table entry; no text at all reads as an empty one.
void LookUpText(const InputRecord& input, int32_t stringNumber, std::string& text) {
  text.clear();
  if (stringNumber == kNoString) {
    return;
  }
  const auto* block = static_cast<const GlobalBlock*>(*input.globalHandle);
  const char* found = input.lookupString(block->stringTable, stringNumber, 0, 0);
  if (found != nullptr) {
    text.assign(found);
  }
}

// Builds one record. `detail` must outlive the add-parameter call: the record
// points into it.
void BuildDefinition(const InputRecord& input, const ParameterEntry& entry, std::string& name,
                     std::string& detail, ParameterDefinition& definition) {
  // Nothing of the parameter before may carry over.
  std::memset(&definition, 0, sizeof definition);
  LookUpText(input, entry.nameString, name);
  LookUpText(input, entry.detailString, detail);

  FillParameterDefaults(entry, definition);
  if (entry.nameString != kNoString) {
    // The field holds 31 characters and the terminator: a longer translation
    // is cut rather than handed to the host's copy, which would run past it.
    if (name.size() > kMaxNameLength) {
      name.resize(kMaxNameLength);
    }
    input.utilities->copyText(definition.name, name.c_str());
  }
  if (entry.type == kParamTypeCheckbox) {
    definition.valueArea.checkbox.labelText = detail.c_str();
  } else if (entry.type == kParamTypePopup) {
    definition.valueArea.popup.choicesText = detail.c_str();
  }
}

}  // namespace

HostError RegisterParameters(InputRecord* input, OutputRecord* output, ParameterDefinition**,
                             ImageRecord*) {
  // Without the records, or before global setup made the block that holds our
  // string table, there is nothing to define the parameters with.
  if (input == nullptr || output == nullptr || input->globalHandle == nullptr ||
      *input->globalHandle == nullptr) {
    return kHostErrBadInput;
  }
  // Nor without the callbacks every definition goes through.
  if (input->addParameter == nullptr || input->lookupString == nullptr ||
      input->utilities == nullptr || input->utilities->copyText == nullptr) {
    return kHostErrBadInput;
  }

  // Declared before the suite so that, on every way out, the suite goes back
  // first and the text buffers are freed after it.
  ParameterDefinition definition;
  std::string name;
  std::string detail;  // our own copy of the label or the entries the record points to

  ScopedSuite<GroupParamSuite1> groupSuite(input, output, kGroupParamSuiteName,
                                           kGroupParamSuiteVersion);
  if (groupSuite.get() == nullptr) {
    return groupSuite.acquireResult();
  }
  // Checked before the first definition, so a host without it gets none.
  if (groupSuite.get()->defineGroup == nullptr) {
    return kHostErrBadInput;
  }
  for (const ParameterEntry& entry : kParameterTable) {
    BuildDefinition(*input, entry, name, detail, definition);
    if (const HostError added = input->addParameter(input->effectRef, kAppendPosition, &definition);
        added != kHostErrNone) {
      return added;
    }
    if (entry.index == kGroupCallAfterIndex) {
      if (const HostError grouped =
              groupSuite.get()->defineGroup(input->effectRef, kGroupCallPosition, kGroupCallKind);
          grouped != kHostErrNone) {
        return grouped;
      }
    }
  }

  output->parameterCount = kParamCount;
  return kHostErrNone;
}
