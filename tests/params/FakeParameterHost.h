// A small stand-in for the host, enough to drive the two parameter commands
// directly: it records what it is given and can fail where a host may.
#pragma once

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "entry/GlobalBlock.h"
#include "entry/StringTable.h"
#include "host/HostEffectInterface.h"
#include "params/ParameterDefinition.h"

// The callbacks are plain function pointers with no slot for an object, so they find their host
// through current_. Keep one instance alive at a time, and leave it in place, because input_ holds
// pointers to its sibling members.
class FakeParameterHost {
 public:
  struct Update {
    int32_t index;
    ParameterDefinition definition;
  };

  FakeParameterHost() {
    current_ = this;
    // Printing is the same plain copy, so a percent sign in the text comes through unexpanded.
    utilities_.printText = &CopyText;
    utilities_.copyText = &CopyText;
    broker_.acquireSuite = &AcquireSuite;
    broker_.releaseSuite = &ReleaseSuite;
    groupSuite_.defineGroup = &DefineGroup;
    utilsSuite_.updateParameterUi = &UpdateParameterUi;
    // Only a non-null marker: LookupString ignores the table reference it is passed.
    block_.stringTable = reinterpret_cast<StringTableRef>(this);
    // The global handle is a pointer to a cell that in turn points to the block, hence this extra
    // level.
    blockCell_ = &block_;
    input_.addParameter = &AddParameter;
    input_.lookupString = &LookupString;
    input_.utilities = &utilities_;
    input_.effectRef = reinterpret_cast<EffectRef>(this);
    input_.globalHandle = &blockCell_;
    input_.suiteBroker = &broker_;
  }
  ~FakeParameterHost() { current_ = nullptr; }

  InputRecord& input() { return input_; }
  OutputRecord& output() { return output_; }

  // Faults: the k-th add (1-based) fails with `error`; the group call fails.
  int addFailAt = 0;
  HostError addError = 514;
  HostError groupError = 0;
  std::set<std::string> unavailableSuites;
  std::map<int32_t, std::string> translations;
  std::set<int32_t> missingTexts;  // lookupString gives null

  std::vector<ParameterDefinition> definitions;  // text pointers repointed to our copies
  std::vector<std::string> labels;               // labelText / choicesText as given
  std::vector<std::string> log;
  std::vector<size_t> copiedTextLengths;
  std::vector<Update> updates;
  // Successful acquires minus releases; 0 after a command means that they balance.
  int heldSuites = 0;

 private:
  static HostError AddParameter(EffectRef, int32_t position, const ParameterDefinition* d) {
    FakeParameterHost& host = *current_;
    // Logged before the fault check, so a refused add appears in the log but not in definitions.
    host.log.push_back("add " + std::to_string(d->identifier) + " at " + std::to_string(position));
    // The counter is raised before the comparison, so addFailAt = 1 refuses the first add and 0
    // refuses none. It runs on over the host's whole life.
    if (++host.addCalls_ == host.addFailAt) {
      return host.addError;
    }
    host.definitions.push_back(*d);
    ParameterDefinition& kept = host.definitions.back();
    const char** text = nullptr;
    if (d->parameterType == kParamTypeCheckbox) {
      text = &kept.valueArea.checkbox.labelText;
    } else if (d->parameterType == kParamTypePopup) {
      text = &kept.valueArea.popup.choicesText;
    }
    // The text is copied out here and the kept record's pointer then cleared, so nothing depends
    // on how long the caller's text lives. Types without a text get an empty label, which keeps
    // labels and definitions in step.
    host.labels.push_back(text != nullptr && *text != nullptr ? *text : "");
    if (text != nullptr) {
      *text = nullptr;
    }
    return kHostErrNone;
  }

  // A missing text wins over a translation, and a translation over the built-in table.
  static const char* LookupString(StringTableRef, int32_t index, int32_t, int32_t) {
    FakeParameterHost& host = *current_;
    host.log.push_back("lookup " + std::to_string(index));
    if (host.missingTexts.count(index) != 0) {
      return nullptr;
    }
    if (auto found = host.translations.find(index); found != host.translations.end()) {
      return found->second.c_str();
    }
    // Table texts have the form key=text, and the part after the first equals sign is returned.
    // The entry must contain one, as strchr's result is used unchecked.
    return std::strchr(StringTable[index].text, '=') + 1;
  }

  static HostError CopyText(char* buffer, const char* text) {
    // The length excludes the terminator, so a copy logged as 31 fills 32 bytes of the caller's
    // buffer.
    current_->copiedTextLengths.push_back(std::strlen(text));
    std::strcpy(buffer, text);
    return kHostErrNone;
  }

  static HostError AcquireSuite(const char* name, int32_t version, const void** suite) {
    FakeParameterHost& host = *current_;
    host.log.push_back(std::string("acquire ") + name + " " + std::to_string(version));
    *suite = nullptr;
    if (host.unavailableSuites.count(name) != 0) {
      return kHostErrSuiteUnavailable;
    }
    // Suites are matched by name alone; the version is only logged. An unknown name returns
    // success with a null suite and does not count as held.
    if (std::strcmp(name, kGroupParamSuiteName) == 0) {
      *suite = &host.groupSuite_;
    } else if (std::strcmp(name, kParamUtilsSuiteName) == 0) {
      *suite = &host.utilsSuite_;
    }
    host.heldSuites += *suite != nullptr ? 1 : 0;
    return kHostErrNone;
  }

  static HostError ReleaseSuite(const char* name, int32_t version) {
    FakeParameterHost& host = *current_;
    host.log.push_back(std::string("release ") + name + " " + std::to_string(version));
    --host.heldSuites;
    return kHostErrNone;
  }

  static HostError DefineGroup(EffectRef, int32_t position, int32_t kind) {
    FakeParameterHost& host = *current_;
    // The call is logged even when groupError makes it fail, so a test can see that it was
    // reached.
    host.log.push_back("group " + std::to_string(position) + " " + std::to_string(kind));
    return host.groupError;
  }

  static HostError UpdateParameterUi(EffectRef, int32_t index, const ParameterDefinition* d) {
    FakeParameterHost& host = *current_;
    host.log.push_back("update " + std::to_string(index));
    host.updates.push_back({index, *d});
    return kHostErrBadInput;  // a failing update must not stop the others
  }

  static inline FakeParameterHost* current_ = nullptr;
  int addCalls_ = 0;
  UtilityCallbacks utilities_{};
  SuiteBroker broker_{};
  GroupParamSuite1 groupSuite_{};
  ParamUtilsSuite2 utilsSuite_{};
  GlobalBlock block_{};
  void* blockCell_ = nullptr;
  InputRecord input_{};
  OutputRecord output_{};
};
