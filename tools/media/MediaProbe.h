// What kind of media a file name stands for: the input probed by its contents,
// the output by its name, so that each goes to the reader or writer that fits
// and a stream is never poured into a single picture.
#pragma once

#include <string>

namespace vltool {

enum class MediaKind {
  kImage,          // one picture: OpenImageIO reads and writes it
  kVideo,          // a movie in a container FFmpeg reads or writes
  kImageSequence,  // numbered pictures (in-%04d.dpx), read and written as video
  kY4m,            // a YUV4MPEG2 stream
};

// A name with a printf frame-number field such as %d or %04d.
bool IsNumberedSequence(const std::string& name);

// The input file's kind: a numbered sequence by its name, YUV4MPEG2 by its
// signature, a movie when FFmpeg reads it with a container of moving pictures
// (anything but its single-picture readers), otherwise an image OpenImageIO
// reads. Throws ToolError for a file that is neither: the image reader's
// reason when the name is an image's, else both libraries' reasons.
MediaKind ProbeInputKind(const std::string& path);

// The output's kind by its name: a numbered sequence, .y4m, a container FFmpeg
// writes by that ending, otherwise an image.
MediaKind OutputKindOf(const std::string& name);

}  // namespace vltool
