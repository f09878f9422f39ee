/*
 * Counts the pixels of pictures into three density grids and draws each set of grids as a panel,
 * waveform above and vectorscope below. ScopeTraces::Add places pixels with the same WaveRow,
 * VectorX and VectorY mappings that the drawing code uses for scales, window lines and targets, so
 * traces and marks line up. The traces have to be filled before DrawScopes, which only reads them
 * through the panels' pointers. Inside a scope the drawing order is the layering: grid, then
 * traces, then window lines or target boxes.
 */
#include "tools/pictures/ScopePicture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "limiter/SignalMeasures.h"
#include "tools/frame/MatrixWeights.h"

namespace vltool {

namespace {

// The plot sizes are also the dimensions of the count grids in ScopeTraces: one grid cell is one
// pixel of the plot.
constexpr int kWaveWidth = 512;
constexpr int kWaveHeight = 300;
constexpr float kWaveBottom = -40.0f;  // percent at the bottom row
constexpr float kWaveTop = 140.0f;     // percent at the top row
constexpr int kVectorSize = 300;
constexpr float kVectorRim = 100.0f;  // composite amplitude in percent at the rim
constexpr float kSkinToneDegrees = 123.0f;

// Where things sit inside a panel.
constexpr int kWaveX = 52;
constexpr int kWaveY = 34;
constexpr int kLegendY = kWaveY + kWaveHeight + 20;
constexpr int kLegendRow = 18;
constexpr int kVectorX = 10;
constexpr int kVectorY = kLegendY + 3 * kLegendRow + 10;
// With the present values the vectorscope starts at 418 and needs 418 + 300 + 8 = 726 of the 760
// rows; the waveform needs 52 + 512 + 12 = 576 of the 580 columns.
static_assert(kVectorY + kVectorSize + kScopeGap <= kScopePanelHeight);
static_assert(kWaveX + kWaveWidth + 12 <= kScopePanelWidth);

constexpr Rgb kBackground{24, 24, 28};
constexpr Rgb kText{230, 230, 230};
constexpr Rgb kDimText{160, 160, 160};
constexpr Rgb kGrid{55, 55, 60};
constexpr Rgb kGridStrong{90, 90, 95};
constexpr Rgb kLumaTrace{90, 255, 90};
constexpr Rgb kPeakTrace{230, 130, 40};
constexpr Rgb kLumaWindow{40, 220, 240};
constexpr Rgb kChromaWindow{240, 70, 240};
constexpr Rgb kSignalWindow{250, 230, 40};
constexpr Rgb kSkinTone{240, 170, 120};
constexpr int kDash = 6;

// The row of a percentage, or -1 off the scale (NaN included): a float beyond
// int's range must never reach the conversion.
int WaveRow(float percent) {
  // 140 % falls on row 0 and -40 % on row 299; 50 % gives t = 0.5 and so row 150.
  const float t = (kWaveTop - percent) / (kWaveTop - kWaveBottom);
  // The range test is negated because comparisons with NaN are false, which sends NaN into this
  // branch.
  if (!(t >= 0.0f && t <= 1.0f)) {
    return -1;
  }
  return static_cast<int>(std::floor(t * static_cast<float>(kWaveHeight - 1) + 0.5f));
}

// The nearest cell, or -1 outside the square. The limits lie half a cell beyond the first and last
// centres, so -0.5 still rounds to 0, while 299.5 would round to 300 and is refused.
int VectorCell(float position) {
  if (!(position >= -0.5f && position < static_cast<float>(kVectorSize) - 0.5f)) {
    return -1;
  }
  return static_cast<int>(std::floor(position + 0.5f));
}

// The centre is 149.5, between cells 149 and 150, because the size is even; one percent of
// amplitude is then 1.495 pixels.
constexpr float kVectorCentre = static_cast<float>(kVectorSize - 1) / 2.0f;
constexpr float kPixelsPerPercent = kVectorCentre / kVectorRim;

// Composite-scaled axes: the distance from the centre is the amplitude.
float VectorX(float cb) {
  return kVectorCentre + cb * kCompositeU * 100.0f * kPixelsPerPercent;
}
float VectorY(float cr) {
  // Subtracted because rows count downwards while positive Cr has to point up.
  return kVectorCentre - cr * kCompositeV * 100.0f * kPixelsPerPercent;
}

// Brightness of a trace cell: logarithmic, so single pixels still show.
unsigned char Glow(uint32_t count, uint32_t busiest) {
  // A busiest count of 0 would make the division below 0 / 0.
  if (count == 0 || busiest == 0) {
    return 0;
  }
  // The busiest cell gets 255 and a single hit never falls below 60: 1 hit against a busiest of
  // 1000 gives t of about 0.1 and a level of 79.
  const float t = std::log1p(static_cast<float>(count)) / std::log1p(static_cast<float>(busiest));
  return static_cast<unsigned char>(60.0f + 195.0f * t);
}

Rgb Scaled(Rgb c, unsigned char level) {
  return {static_cast<unsigned char>(c.r * level / 255),
          static_cast<unsigned char>(c.g * level / 255),
          static_cast<unsigned char>(c.b * level / 255)};
}

// Clamps first, because converting an out-of-range float to a byte is undefined; adding 0.5 rounds
// to nearest, so 0.5 becomes 128.
unsigned char Byte(float unit) {
  return static_cast<unsigned char>(std::clamp(unit, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// Rounds to a whole number without the percent sign: 52.4 becomes "52".
std::string Percent1(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", static_cast<double>(value));
  return text;
}

// Gives text such as "luma window 0 .. 100 % (held)"; %g leaves out needless zeros.
std::string WindowText(const char* name, const Window& w, bool held) {
  char text[96];
  std::snprintf(text, sizeof text, "%s %g .. %g %%%s", name, static_cast<double>(w.minimum),
                static_cast<double>(w.maximum), held ? " (held)" : "");
  return text;
}

void WindowLine(PictureCanvas& canvas, int x0, int y0, float percent, int offset, Rgb colour,
                int dash) {
  const int row = WaveRow(percent);
  // A limit off the scale gets no line, rather than a misleading one at the edge.
  if (row < 0) {
    return;
  }
  // The clamp keeps a shifted line inside the plot: a limit of 140 % sits on row 0, and an offset
  // of -1 leaves it there.
  const int y = y0 + std::clamp(row + offset, 0, kWaveHeight - 1);
  for (int x = 0; x < kWaveWidth; ++x) {
    // A positive offset shifts the pattern by one dash. With dash 6, the line above its row covers
    // x 0 to 5 and 12 to 17, and the line below covers 6 to 11, so the two interleave.
    if (dash == 0 || ((x + (offset > 0 ? dash : 0)) / dash) % 2 == 0) {
      canvas.Put(x0 + x, y, colour);
    }
  }
}

void LegendSwatch(PictureCanvas& canvas, int x, int y, Rgb colour, bool dashed,
                  const std::string& text) {
  for (int i = 0; i < 22; ++i) {
    // Dashes are 4 pixels on and 4 off: 0 to 3, 8 to 11 and 16 to 19.
    if (!dashed || (i / 4) % 2 == 0) {
      canvas.Put(x + i, y - 4, colour);
      canvas.Put(x + i, y - 5, colour);
    }
  }
  canvas.Text(x + 28, y, text, 12, kText);
}

void DrawWaveform(PictureCanvas& canvas, int px, int py, const ScopeTraces& traces,
                  const QualitySettings& settings) {
  const int x0 = px + kWaveX;
  const int y0 = py + kWaveY;
  canvas.Fill(x0, y0, kWaveWidth, kWaveHeight, {0, 0, 0});
  for (int percent = -40; percent <= 140; percent += 10) {
    const int row = WaveRow(static_cast<float>(percent));
    const bool labelled = percent % 20 == 0;
    // Multiples of 20 % get a solid line and a label, the tens between them a dot in each third
    // column.
    for (int x = 0; x < kWaveWidth; x += labelled ? 1 : 3) {
      canvas.Put(x0 + x, y0 + row, (percent == 0 || percent == 100) ? kGridStrong : kGrid);
    }
    if (labelled) {
      const std::string label = std::to_string(percent) + " %";
      // The label's measured width is subtracted so that labels end 6 pixels left of the plot; the
      // 4 added rows lower the baseline to centre the digits on the line.
      canvas.Text(x0 - 6 - PictureCanvas::TextWidth(label, 11), y0 + row + 4, label, 11, kDimText);
    }
  }
  // Each trace is scaled by its own busiest cell, so a dense luma trace does not dim the peaks.
  // The grids are never empty, as the constructor sizes them, so the iterator can be dereferenced.
  const uint32_t busiestPeak = *std::max_element(traces.peaks().begin(), traces.peaks().end());
  const uint32_t busiestLuma = *std::max_element(traces.luma().begin(), traces.luma().end());
  for (int y = 0; y < kWaveHeight; ++y) {
    for (int x = 0; x < kWaveWidth; ++x) {
      const size_t i = static_cast<size_t>(y) * kWaveWidth + x;
      if (traces.peaks()[i] != 0) {
        canvas.Add(x0 + x, y0 + y, Scaled(kPeakTrace, Glow(traces.peaks()[i], busiestPeak)));
      }
      if (traces.luma()[i] != 0) {
        // Add sums the colours, so a cell hit by both traces shows a mix instead of hiding the
        // peaks.
        canvas.Add(x0 + x, y0 + y, Scaled(kLumaTrace, Glow(traces.luma()[i], busiestLuma)));
      }
    }
  }
  // Windows that coincide stay apart: luma on the row, chroma one above,
  // signal one below with its dashes in the chroma line's gaps.
  const LimitWindows& w = settings.windows;
  for (float limit : {w.luma.minimum, w.luma.maximum}) {
    WindowLine(canvas, x0, y0, limit, 0, kLumaWindow, 0);
  }
  for (float limit : {w.chroma.minimum, w.chroma.maximum}) {
    WindowLine(canvas, x0, y0, limit, -1, kChromaWindow, kDash);
  }
  for (float limit : {w.signal.minimum, w.signal.maximum}) {
    WindowLine(canvas, x0, y0, limit, 1, kSignalWindow, kDash);
  }

  const int lx = px + kWaveX;
  const int ly = py + kLegendY;
  const int column = 262;
  const uint32_t held = settings.heldWindows;
  LegendSwatch(canvas, lx, ly, kLumaTrace, false, "luma");
  LegendSwatch(canvas, lx + column, ly, kPeakTrace, false, "composite peaks (luma +/- chroma)");
  LegendSwatch(canvas, lx, ly + kLegendRow, kLumaWindow, false,
               WindowText("luma window", w.luma, (held & BitOf(kOutsideLuma)) != 0));
  LegendSwatch(canvas, lx + column, ly + kLegendRow, kChromaWindow, true,
               WindowText("chroma window", w.chroma, (held & BitOf(kOutsideChroma)) != 0));
  LegendSwatch(canvas, lx, ly + 2 * kLegendRow, kSignalWindow, true,
               WindowText("signal window", w.signal, (held & BitOf(kOutsideSignal)) != 0));
}

struct Target {
  const char* name;
  float r, g, b;
};
constexpr Target kTargets[] = {{"R", 1, 0, 0},  {"Yl", 1, 1, 0}, {"G", 0, 1, 0},
                               {"Cy", 0, 1, 1}, {"B", 0, 0, 1},  {"Mg", 1, 0, 1}};

// Draws the vectorscope back to front: rings, axes and skin-tone line, then the trace, then the
// target boxes, which therefore stay visible over a dense trace. The notes go to the right of the
// square. The matrix weights place the targets and tint the trace, so both follow the settings'
// matrix.
void DrawVectorscope(PictureCanvas& canvas, int px, int py, const ScopeTraces& traces,
                     const QualitySettings& settings) {
  const int x0 = px + kVectorX;
  const int y0 = py + kVectorY;
  canvas.Fill(x0, y0, kVectorSize, kVectorSize, {0, 0, 0});
  const float kr = WeightsOf(settings.matrix).kr;
  const float kb = WeightsOf(settings.matrix).kb;
  auto circle = [&](float percent, Rgb colour, int dash) {
    const float r = percent * kPixelsPerPercent;
    // Quarter-degree steps are about 0.65 pixels apart at the rim, close enough to leave no gaps.
    for (int a = 0; a < 1440; ++a) {
      // Dashes are counted in angle steps: dash 4 draws 8 steps, or 2 degrees, and leaves out the
      // next 2.
      if (dash != 0 && (a / (dash * 2)) % 2 == 1) {
        continue;
      }
      const float angle = static_cast<float>(a) * 3.14159265f / 720.0f;
      canvas.Put(x0 + static_cast<int>(std::lround(kVectorCentre + r * std::cos(angle))),
                 y0 + static_cast<int>(std::lround(kVectorCentre + r * std::sin(angle))), colour);
    }
  };
  circle(kVectorRim, kGridStrong, 0);
  circle(50.0f, kGrid, 0);
  const int centre = static_cast<int>(kVectorCentre);
  canvas.Line(x0, y0 + centre, x0 + kVectorSize - 1, y0 + centre, kGrid);
  canvas.Line(x0 + centre, y0, x0 + centre, y0 + kVectorSize - 1, kGrid);
  const float skin = kSkinToneDegrees * 3.14159265f / 180.0f;
  // The angle runs anticlockwise from the Cb axis, hence the minus on the sine: 123 degrees ends
  // 81 pixels left of the centre and 125 above it.
  canvas.Line(x0 + centre, y0 + centre,
              x0 + centre + static_cast<int>(std::lround(kVectorCentre * std::cos(skin))),
              y0 + centre - static_cast<int>(std::lround(kVectorCentre * std::sin(skin))),
              kSkinTone, 3);

  // The largest amplitude the chroma window lets through, at mid-window luma.
  const float allowed =
      std::max(0.0f, (settings.windows.chroma.maximum - settings.windows.chroma.minimum) / 2.0f);
  // A ring wider than the rim would leave the square and is left out; the note at the side still
  // gives its value. A chroma window of -20 to 120 allows 70 %, which is drawn.
  if (allowed <= kVectorRim) {
    circle(allowed, kChromaWindow, 4);
  }

  const uint32_t busiest = *std::max_element(traces.vectors().begin(), traces.vectors().end());
  for (int y = 0; y < kVectorSize; ++y) {
    for (int x = 0; x < kVectorSize; ++x) {
      const uint32_t count = traces.vectors()[static_cast<size_t>(y) * kVectorSize + x];
      // Skipping empty cells is necessary, not just quicker: their black 3 x 3 spots would
      // overwrite neighbours already drawn.
      if (count == 0) {
        continue;
      }
      // The colour the cell stands for at mid luma, as bright as its density.
      const float cb =
          (static_cast<float>(x) - kVectorCentre) / (kCompositeU * 100.0f * kPixelsPerPercent);
      // Together with cb above, this inverts VectorX and VectorY, from a cell back to colour
      // differences.
      const float cr =
          (kVectorCentre - static_cast<float>(y)) / (kCompositeV * 100.0f * kPixelsPerPercent);
      const float r = 0.5f + 2.0f * (1.0f - kr) * cr;
      const float b = 0.5f + 2.0f * (1.0f - kb) * cb;
      // Green follows from the luma equation solved for a luma of 0.5.
      const float g = (0.5f - kr * r - kb * b) / (1.0f - kr - kb);
      // The lift by 0.35 keeps dark components visible: the neutral centre, 0.5 in each, becomes
      // 0.675 and so 172 before Glow dims it.
      const Rgb hue{Byte(0.35f + 0.65f * r), Byte(0.35f + 0.65f * g), Byte(0.35f + 0.65f * b)};
      const Rgb spot = Scaled(hue, Glow(count, busiest));
      // A 3 x 3 spot: a flat colour is a single cell and would hardly show.
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          canvas.Put(x0 + x + dx, y0 + y + dy, spot);
        }
      }
    }
  }

  for (const Target& t : kTargets) {
    for (float level : {0.75f, 1.0f}) {
      const float r = t.r * level;
      const float g = t.g * level;
      const float b = t.b * level;
      // From RGB to luma and colour differences. Full red gives Cr = 0.5 and 75 % red gives 0.375
      // whatever the weights, while its Cb depends on them.
      const float y = kr * r + (1.0f - kr - kb) * g + kb * b;
      const float cb = (b - y) / (2.0f * (1.0f - kb));
      const float cr = (r - y) / (2.0f * (1.0f - kr));
      const int cx = x0 + static_cast<int>(std::lround(VectorX(cb)));
      const int cy = y0 + static_cast<int>(std::lround(VectorY(cr)));
      const Rgb colour{Byte(t.r), Byte(t.g), Byte(t.b)};
      // The boxes are 13 and 9 pixels wide, the same sizes as their keys in the notes.
      const int half = level == 1.0f ? 6 : 4;
      canvas.Frame(cx - half, cy - half, 2 * half + 1, 2 * half + 1, colour);
      if (level == 1.0f) {
        const float dx = static_cast<float>(cx - x0) - kVectorCentre;
        const float dy = static_cast<float>(cy - y0) - kVectorCentre;
        // The lower bound of 1 avoids dividing by zero at the centre. The label is then pushed 16
        // pixels outward along the target's direction, clear of its box.
        const float length = std::max(1.0f, std::sqrt(dx * dx + dy * dy));
        canvas.Text(cx + static_cast<int>(dx / length * 16.0f) - 6,
                    cy + static_cast<int>(dy / length * 16.0f) + 5, t.name, 12, colour);
      }
    }
  }

  const int tx = x0 + kVectorSize + 14;
  int ty = y0 + 14;
  // Writes at the shared baseline ty and moves it on by 17; the keyed rows below advance ty by
  // hand, so their order sets the layout.
  auto note = [&](const std::string& text, Rgb colour) {
    canvas.Text(tx, ty, text, 12, colour);
    ty += 17;
  };
  note("vectorscope", kText);
  note("Cb to the right, Cr up (Rec. " + std::string(MatrixName(settings.matrix)) + ")", kDimText);
  note("distance: chroma amplitude, rim 100 %", kDimText);
  ty += 6;
  canvas.Frame(tx, ty - 11, 13, 13, kText);
  canvas.Text(tx + 20, ty, "100 % targets", 12, kText);
  ty += 17;
  canvas.Frame(tx + 2, ty - 9, 9, 9, kText);
  canvas.Text(tx + 20, ty, "75 % targets", 12, kText);
  ty += 17;
  canvas.Line(tx, ty - 5, tx + 13, ty - 5, kSkinTone, 3);
  canvas.Text(tx + 20, ty, "skin-tone line", 12, kText);
  ty += 17;
  canvas.Line(tx, ty - 5, tx + 13, ty - 5, kChromaWindow, 2);
  canvas.Text(tx + 20, ty, "chroma window allows", 12, kText);
  ty += 17;
  canvas.Text(
      tx + 20, ty,
      Percent1(allowed) + " % (at luma " +
          Percent1((settings.windows.chroma.maximum + settings.windows.chroma.minimum) / 2.0f) +
          " %)",
      12, kText);
  ty += 17;
  canvas.Line(tx, ty - 5, tx + 13, ty - 5, kGrid);
  canvas.Text(tx + 20, ty, "50 % ring", 12, kDimText);
}

}  // namespace

// The cells start at zero and the sizes stay fixed, which the indexing in Add and in the drawing
// code relies on.
ScopeTraces::ScopeTraces()
    : luma_(static_cast<size_t>(kWaveWidth) * kWaveHeight),
      peaks_(static_cast<size_t>(kWaveWidth) * kWaveHeight),
      vectors_(static_cast<size_t>(kVectorSize) * kVectorSize) {}

// Counts accumulate, so a second call adds its picture to the same traces.
void ScopeTraces::Add(const PictureSamples& picture) {
  auto plot = [](std::vector<uint32_t>& cells, int x, int y, int w, int h) {
    // Drops the -1 that WaveRow and VectorCell return for positions off the scale.
    if (x >= 0 && y >= 0 && x < w && y < h) {
      ++cells[static_cast<size_t>(y) * w + x];
    }
  };
  const int32_t width = picture.width();
  std::vector<UnitSample> row(static_cast<size_t>(width));
  for (int32_t y = 0; y < picture.height(); ++y) {
    picture.Row(y, row.data());
    for (int32_t column = 0; column < width; ++column) {
      const PixelMeasures m = MeasurePixel(row[static_cast<size_t>(column)]);
      // A pixel with a non-finite measure is left out of all three traces.
      if (!std::isfinite(m.luma) || !std::isfinite(m.amplitude)) {
        continue;
      }
      // Scales the column to the plot in 64 bits so that the product cannot overflow: column 1919
      // of 1920 goes to 511. A picture narrower than 512 leaves some plot columns empty.
      const int x = static_cast<int>(static_cast<int64_t>(column) * kWaveWidth / width);
      plot(luma_, x, WaveRow(m.luma), kWaveWidth, kWaveHeight);
      // A pixel without chroma amplitude adds no peaks, so neutral areas show the luma trace
      // alone.
      if (m.amplitude > 0.0f) {
        plot(peaks_, x, WaveRow(m.high), kWaveWidth, kWaveHeight);
        plot(peaks_, x, WaveRow(m.low), kWaveWidth, kWaveHeight);
      }
      const UnitSample& s = row[static_cast<size_t>(column)];
      plot(vectors_, VectorCell(VectorX(s.cb)), VectorCell(VectorY(s.cr)), kVectorSize,
           kVectorSize);
    }
  }
}

PictureCanvas DrawScopes(const std::vector<ScopePanel>& panels, const QualitySettings& settings) {
  const int count = static_cast<int>(panels.size());
  // Gaps go between the panels and at both ends: two panels make 2 x 580 + 3 x 8 = 1184 columns
  // and 776 rows.
  PictureCanvas canvas(count * kScopePanelWidth + (count + 1) * kScopeGap,
                       kScopePanelHeight + 2 * kScopeGap, kBackground);
  for (int i = 0; i < count; ++i) {
    const int px = kScopeGap + i * (kScopePanelWidth + kScopeGap);
    const int py = kScopeGap;
    canvas.Fill(px, py, kScopePanelWidth, kScopePanelHeight, {34, 34, 40});
    canvas.TextWithin(px + 10, py + 22, panels[static_cast<size_t>(i)].title, 16,
                      kScopePanelWidth - 20, kText);
    // The traces pointer is dereferenced unchecked, so it must be non-null and its object must
    // live through this call.
    DrawWaveform(canvas, px, py, *panels[static_cast<size_t>(i)].traces, settings);
    DrawVectorscope(canvas, px, py, *panels[static_cast<size_t>(i)].traces, settings);
  }
  return canvas;
}

}  // namespace vltool
