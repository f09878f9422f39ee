// An 8-bit RGB picture to draw scopes, highlights and comparisons on, with
// text set in a system font through OpenImageIO's text rendering (loaded
// with the image library, ImageLibrary.h).
#pragma once

#include <string>
#include <vector>

namespace vltool {

struct Rgb {
  unsigned char r, g, b;
  bool operator==(const Rgb&) const = default;
};

class PictureCanvas {
 public:
  PictureCanvas(int width, int height, Rgb background);

  int width() const { return width_; }
  int height() const { return height_; }
  const std::vector<unsigned char>& rgb() const { return rgb_; }  // 3 bytes a pixel, rows packed

  // Every drawing call clips to the picture.
  void Put(int x, int y, Rgb c);
  void Add(int x, int y, Rgb c);  // brightens, saturating
  void Fill(int x, int y, int w, int h, Rgb c);
  void Frame(int x, int y, int w, int h, Rgb c);                   // a rectangle's outline
  void Line(int x0, int y0, int x1, int y1, Rgb c, int dash = 0);  // dash: on/off length
  // `size` pixels high, the baseline at y. Throws ToolError when no font is found.
  void Text(int x, int y, const std::string& text, int size, Rgb c);
  static int TextWidth(const std::string& text, int size);
  // The text at up to `size`, smaller (down to 9) or cut short with "..." so
  // that it is no wider than `width`.
  void TextWithin(int x, int y, const std::string& text, int size, int width, Rgb c);

 private:
  int width_;
  int height_;
  std::vector<unsigned char> rgb_;
};

}  // namespace vltool
