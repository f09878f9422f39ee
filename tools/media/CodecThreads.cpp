#include "tools/media/CodecThreads.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vltool {

namespace {

// Whether a "key=value:key=value" list of a library's own settings sets one of `keys`.
bool SetsAny(std::string_view list, std::initializer_list<std::string_view> keys) {
  while (!list.empty()) {
    const size_t end = std::min(list.find(':'), list.size());
    const std::string_view entry = list.substr(0, end);
    const std::string_view key = entry.substr(0, entry.find('='));
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
      return true;
    }
    list.remove_prefix(std::min(end + 1, list.size()));
  }
  return false;
}

// `key=value` added to the library's list `option` unless it sets one of `keys`.
void AddLibrarySetting(AVDictionary** options, const char* option,
                       std::initializer_list<std::string_view> keys, const std::string& setting) {
  const AVDictionaryEntry* given = av_dict_get(*options, option, nullptr, 0);
  const std::string list = given != nullptr ? given->value : "";
  if (!SetsAny(list, keys)) {
    av_dict_set(options, option, ((list.empty() ? "" : list + ":") + setting).c_str(), 0);
  }
}

}  // namespace

int BoundedThreadCount(int wanted, int most) {
  if (most <= 0) {
    return wanted;
  }
  return wanted <= 0 ? most : std::min(wanted, most);
}

void BoundEncoderThreads(const AVCodec& codec, int most, AVCodecContext& context,
                         AVDictionary** options) {
  if (most <= 0) {
    return;
  }
  context.thread_count = BoundedThreadCount(context.thread_count, most);
  const std::string_view name = codec.name;
  const std::string count = std::to_string(most);
  // x265 takes the thread count as its frame threads; its pool of workers
  // would still take every core.
  if (name == "libx265") {
    AddLibrarySetting(options, "x265-params", {"pools", "numa-pools"}, "pools=" + count);
  } else if (name == "libsvtav1") {
    AddLibrarySetting(options, "svtav1-params", {"lp", "logical-processors"}, "lp=" + count);
  }
}

}  // namespace vltool
