/*
 * Sorts transfer characteristics into PQ, HLG or SDR, and converts that kind to and from text.
 * ProbeTransfer opens a file just long enough to read its video stream's tag and passes it to
 * TransferKindOf; no picture is decoded.
 */
#include "tools/media/HdrTransfer.h"

#include <utility>

#include "tools/media/LibavHandles.h"

namespace vltool {

TransferKind TransferKindOf(AVColorTransferCharacteristic transfer) {
  // Of FFmpeg's long list of transfers only these two are HDR.
  if (transfer == AVCOL_TRC_SMPTE2084) {
    return TransferKind::kPq;
  }
  return transfer == AVCOL_TRC_ARIB_STD_B67 ? TransferKind::kHlg : TransferKind::kSdr;
}

std::string_view TransferName(TransferKind kind) {
  switch (kind) {
    case TransferKind::kPq:
      return "PQ";
    case TransferKind::kHlg:
      return "HLG";
    // Leaves the switch for the return below it, which also gives a value outside the enum a name.
    case TransferKind::kSdr:
      break;
  }
  return "SDR";
}

std::optional<TransferKind> ParseTransferKind(std::string_view text) {
  constexpr std::pair<std::string_view, TransferKind> kWords[] = {
      {"pq", TransferKind::kPq}, {"hlg", TransferKind::kHlg}, {"sdr", TransferKind::kSdr}};
  for (const auto& [word, kind] : kWords) {
    // Case matters: "PQ", as TransferName writes it, is not accepted.
    if (text == word) {
      return kind;
    }
  }
  return std::nullopt;
}

TransferKind ProbeTransfer(const std::string& path) {
  AVFormatContext* opened = nullptr;
  if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) {
    return TransferKind::kSdr;
  }
  // Closes the file on each return from here on.
  const InputContextPtr container(opened);
  if (avformat_find_stream_info(opened, nullptr) < 0) {
    return TransferKind::kSdr;
  }
  // The two -1 leave the choice of stream to FFmpeg.
  const int index = av_find_best_stream(opened, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) {
    return TransferKind::kSdr;
  }
  return TransferKindOf(opened->streams[index]->codecpar->color_trc);
}

}  // namespace vltool
