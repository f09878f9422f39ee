// Whether pictures are HDR material, by the transfer their file is tagged
// with: PQ (SMPTE ST 2084) and HLG (ARIB STD-B67) are; anything else is taken
// as SDR television.
#pragma once

#include <optional>
#include <string>
#include <string_view>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace vltool {

enum class TransferKind { kSdr, kPq, kHlg };

TransferKind TransferKindOf(AVColorTransferCharacteristic transfer);

// "PQ", "HLG", "SDR": as --transfer takes it (lower case there) and the
// program's messages give it.
std::string_view TransferName(TransferKind kind);

// "pq", "hlg", "sdr" as --transfer gives it; nothing for another word.
std::optional<TransferKind> ParseTransferKind(std::string_view text);

// The transfer of the main video stream of a file FFmpeg reads; SDR when the
// file cannot be read or has no video (its reader says why later).
TransferKind ProbeTransfer(const std::string& path);

}  // namespace vltool
