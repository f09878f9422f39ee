// Which encoder writes the limited video, in which pixel format and with which
// settings: by default the input's codec and format at a quality near the
// source's (near visually lossless constant quality for H.264/H.265, the same
// ProRes profile, lossless codecs stay lossless), or what the user asks for.
#pragma once

#include <string>

#include "tools/media/EncoderRequest.h"
#include "tools/media/InputCoding.h"
#include "tools/media/LibavHandles.h"

namespace vltool {

// An image sequence or YUV4MPEG2: pictures only, no other streams.
bool HoldsPicturesOneByOne(const AVOutputFormat& container);

// Whether `container` can hold a stream of `codec` (`type`: the stream's, as
// its parameters say; the library files fonts under data): as the library answers,
// and for Matroska also any video or sound (which its muxer writes through
// the VFW and ACM mappings) and attachments (fonts and other files, which it
// writes as attachments).
bool ContainerHolds(const AVOutputFormat& container, AVCodecID codec, AVMediaType type);

// The encoder: the one named, else for an output that holds pictures one by
// one (an image sequence, YUV4MPEG2), or for input pictures that are raw or
// files of their own (a sequence), the container's own; else the input's codec
// (ProRes through prores_ks). Throws ToolError naming --codec and some
// encoders that are available when there is none, and a usage error for an
// unknown name or a codec the container cannot hold.
const AVCodec* ChooseEncoder(const EncoderRequest& request, AVCodecID inputCodec,
                             bool inputIsSequence, const AVOutputFormat& container,
                             const std::string& outputName);

// The pixel format: the one asked for (which the encoder must take), else the
// input's, else the encoder's nearest to it.
AVPixelFormat ChooseEncoderFormat(const EncoderRequest& request, const AVCodec& encoder,
                                  AVPixelFormat input);

// The encoder's time base: the input stream's, which keeps every timestamp as
// it was, except where the codec or the container counts in frames (MPEG-1/2,
// DV, H.261/H.263, MPEG-4 Part 2 past its 16-bit clock, MXF, YUV4MPEG2 and
// image sequences): there the frame rate's, when it is known.
AVRational EncoderTimeBase(const AVCodec& encoder, const AVOutputFormat& container,
                           AVRational input, AVRational rate);

// The encoder's options: the user's, and for what they leave open the
// quality defaults for this encoder given the input stream. `context` gets the
// settings that are fields rather than options (bit rate, profile). For the
// input's own codec it also gets how the input is coded (see InputCoding.h):
// its group of pictures (intra-only stays so; closed MPEG-1/2 groups stay
// closed, open H.264 ones open), profile and level, for a
// constant-rate stream of a rate-driven encoder (MPEG-1/2/4) its bit rate
// and buffer, and for libx264 the HRD of the input's sequence header (rate,
// buffer, filler data) unless the user chose a rate control, and for an
// intra-only stream of an H.264 Intra profile its AVC-Intra class (else its
// rate); `carried` then
// names what was kept ("intra-only, level 4.1").
AVDictionary* EncoderOptions(const EncoderRequest& request, const AVCodec& encoder,
                             const AVCodecParameters& input, AVCodecContext& context,
                             const InputCoding& coding = {}, std::string* carried = nullptr);

}  // namespace vltool
