// The simulated host's records, commands and bookkeeping.
#include "simhost/SimulatedHost.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace simhost {
namespace {

thread_local SimulatedHost* tCurrentHost = nullptr;

// A freshly defined parameter's current value is its default.
void StartFromDefault(ParameterDefinition& parameter) {
  switch (parameter.parameterType) {
    case kParamTypeCheckbox:
      parameter.valueArea.checkbox.value = parameter.valueArea.checkbox.defaultValue;
      break;
    case kParamTypePopup:
      parameter.valueArea.popup.value = parameter.valueArea.popup.defaultChoice;
      break;
    case kParamTypeFloatSlider:
      parameter.valueArea.slider.value = parameter.valueArea.slider.defaultValue;
      break;
    default:
      break;
  }
}

}  // namespace

SimulatedHost::SimulatedHost(EffectMainFunction effectMain) : effectMain_(effectMain) {
  if (effectMain_ == nullptr) {
    throw std::invalid_argument("SimulatedHost needs an entry point");
  }
  HandCallbacks(input_);
  input_.effectRef = reinterpret_cast<EffectRef>(this);
  input_.globalHandle = nullptr;
  parameters_.resize(kParamCount);
  for (size_t i = 0; i < parameters_.size(); ++i) {
    parameters_[i].identifier = static_cast<int32_t>(i);
  }
}

SimulatedHost::~SimulatedHost() = default;

SimulatedHost* SimulatedHost::Current() {
  return tCurrentHost;
}

SimulatedHost::CallbackScope::CallbackScope(SimulatedHost& host) : previous_(tCurrentHost) {
  tCurrentHost = &host;
}

SimulatedHost::CallbackScope::~CallbackScope() {
  tCurrentHost = previous_;
}

void SimulatedHost::HandCallbacks(InputRecord& record) const {
  const HostTables& tables = Tables();
  record.addParameter = tables.addParameter;
  record.registerStrings = tables.registerStrings;
  record.lookupString = tables.lookupString;
  record.releaseStrings = tables.releaseStrings;
  record.utilities = &tables.utilities;
  record.suiteBroker = tables.brokerGiven ? &tables.broker : nullptr;
}

HostError SimulatedHost::Send(int32_t command, ParameterDefinition** parameters,
                              ImageRecord* outputImage) {
  HandCallbacks(input_);
  CallbackScope scope(*this);
  return effectMain_(command, &input_, &output_, parameters, outputImage);
}

HostError SimulatedHost::SendNamed(int32_t command) {
  input_.globalHandle = globalHandle_;
  output_.globalHandle = globalHandle_;
  const HostError result = Send(command, parameterArray(), nullptr);
  globalHandle_ = output_.globalHandle;
  return result;
}

HostError SimulatedHost::GlobalSetup() {
  return SendNamed(kCmdGlobalSetup);
}

HostError SimulatedHost::GlobalShutdown() {
  return SendNamed(kCmdGlobalShutdown);
}

HostError SimulatedHost::UpdateParameterUi() {
  return SendNamed(kCmdParameterUiUpdate);
}

HostError SimulatedHost::ParameterSetup() {
  {
    std::lock_guard lock(mutex_);
    definitions_.clear();
  }
  const HostError result = SendNamed(kCmdParameterSetup);

  // The host places the definitions after the input layer, in call order.
  std::lock_guard lock(mutex_);
  parameters_.resize(std::max<size_t>(kParamCount, definitions_.size() + 1));
  for (size_t k = 0; k < definitions_.size(); ++k) {
    parameters_[k + 1] = definitions_[k];
    StartFromDefault(parameters_[k + 1]);
  }
  return result;
}

HostError SimulatedHost::Render(const ImageRecord& input, ImageRecord& output, uint32_t format,
                                OutputRecord* outputRecord) {
  // Everything of this command lives on this call's stack: renders may overlap.
  std::vector<ParameterDefinition> parameters;
  InputRecord record{};
  {
    std::lock_guard lock(mutex_);
    parameters = parameters_;
    record = input_;
    record.globalHandle = globalHandle_;
  }
  HandCallbacks(record);
  OutputRecord result{};
  result.globalHandle = record.globalHandle;

  ImageRecord* layer = &parameters[kParamInput].valueArea.layer;
  std::memset(&parameters[kParamInput].valueArea, 0, sizeof(ParameterValueArea));
  *layer = input;
  std::vector<ParameterDefinition*> pointers;
  pointers.reserve(parameters.size());
  for (ParameterDefinition& parameter : parameters) {
    pointers.push_back(&parameter);
  }

  SetImageFormat(layer, format);
  SetImageFormat(&output, format);
  HostError code = kHostErrNone;
  {
    CallbackScope scope(*this);
    code = effectMain_(kCmdRender, &record, &result, pointers.data(), &output);
  }
  ForgetImage(layer);
  ForgetImage(&output);
  if (outputRecord != nullptr) {
    *outputRecord = result;
  }
  return code;
}

ParameterDefinition& SimulatedHost::parameter(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= parameters_.size()) {
    throw std::out_of_range("no parameter " + std::to_string(index));
  }
  return parameters_[static_cast<size_t>(index)];
}

ParameterDefinition** SimulatedHost::parameterArray() {
  parameterPointers_.clear();
  for (ParameterDefinition& parameter : parameters_) {
    parameterPointers_.push_back(&parameter);
  }
  return parameterPointers_.data();
}

size_t SimulatedHost::liveHandles() const {
  std::lock_guard lock(mutex_);
  return allocations_.size();
}

bool SimulatedHost::HoldsHandle(HostHandle handle) const {
  std::lock_guard lock(mutex_);
  return allocations_.count(handle) != 0;
}

size_t SimulatedHost::liveRegistrations() const {
  std::lock_guard lock(mutex_);
  return registrations_.size();
}

int64_t SimulatedHost::heldSuites() const {
  std::lock_guard lock(mutex_);
  int64_t held = 0;
  for (const auto& [name, count] : suiteHolds_) {
    held += count;
  }
  return held;
}

StringTableRef SimulatedHost::stringTable() const {
  std::lock_guard lock(mutex_);
  return const_cast<void*>(lastRegistration_);
}

std::optional<StringRegistration> SimulatedHost::registration() const {
  std::lock_guard lock(mutex_);
  auto found = registrations_.find(lastRegistration_);
  if (found == registrations_.end()) {
    return std::nullopt;
  }
  return found->second->info;
}

void SimulatedHost::SetImageFormat(const ImageRecord* image, uint32_t format) {
  std::lock_guard lock(mutex_);
  imageFormats_.emplace(image, format);
}

void SimulatedHost::ForgetImage(const ImageRecord* image) {
  std::lock_guard lock(mutex_);
  auto found = imageFormats_.find(image);
  if (found != imageFormats_.end()) {
    imageFormats_.erase(found);
  }
}

uint32_t SimulatedHost::FormatOfLocked(const ImageRecord* image) const {
  auto found = imageFormats_.find(image);
  if (found != imageFormats_.end()) {
    return found->second;
  }
  // The effect may describe a host image with a record of its own.
  for (const auto& [record, format] : imageFormats_) {
    if (record->pixels == image->pixels) {
      return format;
    }
  }
  return 0;
}

}  // namespace simhost
