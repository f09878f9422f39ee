/*
 * Draws points, lines and rectangles into one packed RGB byte buffer and hands that same buffer to
 * the image library for text. The shapes end in Put, which drops points outside the picture, so
 * callers may pass coordinates that run over an edge. TextWithin measures with the font that Text
 * draws with, so a measured fit holds for the drawn text.
 */
#include "tools/pictures/PictureCanvas.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "tools/frame/ToolError.h"
#include "tools/media/ImageLibrary.h"

namespace vltool {

namespace {

// Debian's fonts-dejavu-core; OpenImageIO finds it by name elsewhere.
std::string FontName() {
  static const char* const kPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  std::error_code error;
  return std::filesystem::exists(kPath, error) ? kPath : "DejaVuSans";
}

}  // namespace

PictureCanvas::PictureCanvas(int width, int height, Rgb background)
    : width_(width), height_(height) {
  rgb_.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  for (size_t i = 0; i < rgb_.size(); i += 3) {
    rgb_[i] = background.r;
    rgb_[i + 1] = background.g;
    rgb_[i + 2] = background.b;
  }
}

void PictureCanvas::Put(int x, int y, Rgb c) {
  // Both axes need the test: x equal to the width would land on the first pixel of the next row,
  // and a negative value would become a huge index in size_t.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) {
    return;
  }
  unsigned char* p = &rgb_[(static_cast<size_t>(y) * static_cast<size_t>(width_) + x) * 3];
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
}

void PictureCanvas::Add(int x, int y, Rgb c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) {
    return;
  }
  unsigned char* p = &rgb_[(static_cast<size_t>(y) * static_cast<size_t>(width_) + x) * 3];
  // The sum is an int, so 200 + 100 gives 300 and is cut to 255 instead of wrapping to 44.
  p[0] = static_cast<unsigned char>(std::min(255, p[0] + c.r));
  p[1] = static_cast<unsigned char>(std::min(255, p[1] + c.g));
  p[2] = static_cast<unsigned char>(std::min(255, p[2] + c.b));
}

void PictureCanvas::Fill(int x0, int y0, int w, int h, Rgb c) {
  // The bounds are cut to the picture before looping, so an oversized rectangle costs only its
  // visible pixels and a width or height of 0 draws nothing.
  for (int y = std::max(0, y0); y < std::min(height_, y0 + h); ++y) {
    for (int x = std::max(0, x0); x < std::min(width_, x0 + w); ++x) {
      Put(x, y, c);
    }
  }
}

void PictureCanvas::Frame(int x, int y, int w, int h, Rgb c) {
  Line(x, y, x + w - 1, y, c);
  Line(x, y + h - 1, x + w - 1, y + h - 1, c);
  Line(x, y, x, y + h - 1, c);
  Line(x + w - 1, y, x + w - 1, y + h - 1, c);
}

// Bresenham's integer line, both ends included: (0,0) to (3,1) sets (0,0), (1,0), (2,1), (3,1).
// Dashes count steps, so dash 3 draws steps 0 to 2 and leaves out 3 to 5.
void PictureCanvas::Line(int x0, int y0, int x1, int y1, Rgb c, int dash) {
  const int dx = std::abs(x1 - x0);
  const int dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1;
  const int sy = y0 < y1 ? 1 : -1;
  int error = dx + dy;
  for (int step = 0;; ++step) {
    if (dash == 0 || (step / dash) % 2 == 0) {
      Put(x0, y0, c);
    }
    if (x0 == x1 && y0 == y1) {
      break;
    }
    const int e2 = 2 * error;
    if (e2 >= dy) {
      error += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      error += dx;
      y0 += sy;
    }
  }
}

void PictureCanvas::Text(int x, int y, const std::string& text, int size, Rgb c) {
  const float colour[3] = {static_cast<float>(c.r) / 255.0f, static_cast<float>(c.g) / 255.0f,
                           static_cast<float>(c.b) / 255.0f};
  std::string error;
  if (!ImageLibrary().drawText(rgb_.data(), width_, height_, x, y, text, size, FontName(), colour,
                               error)) {
    throw ToolError("cannot draw text on a picture (" + error +
                    "); the Debian package fonts-dejavu-core provides the font");
  }
}

void PictureCanvas::TextWithin(int x, int y, const std::string& text, int size, int width, Rgb c) {
  constexpr int kSmallest = 9;
  // Shrinking comes first; characters are cut only once the smallest size is still too wide.
  while (size > kSmallest && TextWidth(text, size) > width) {
    --size;
  }
  std::string kept = text;
  std::string shown = text;
  while (!kept.empty() && TextWidth(shown, size) > width) {
    // One character off the end, never half of a UTF-8 one.
    while (!kept.empty() && (static_cast<unsigned char>(kept.back()) & 0xC0) == 0x80) {
      kept.pop_back();
    }
    // The last byte is now a lead byte or a plain ASCII character, so removing it completes the
    // cut. The test keeps pop_back off an empty string.
    if (!kept.empty()) {
      kept.pop_back();
    }
    shown = kept + "...";
  }
  Text(x, y, shown, size, c);
}

int PictureCanvas::TextWidth(const std::string& text, int size) {
  const int width = ImageLibrary().textWidth(text, size, FontName());
  // A negative width means the measurement failed; half the size per byte stands in, so 10 bytes
  // at size 12 count as 60 pixels.
  return width >= 0 ? width : static_cast<int>(text.size()) * size / 2;
}

}  // namespace vltool
