#pragma once
// The pictures of the audit report, as PNG bytes. The report asks an IReportPainter so the engine
// stays free of any GUI toolkit: TPlainReportPainter draws them itself (a small rasteriser and
// a PNG encoder over zlib); the window may install a painter of its own for finer artwork.
#include <array>
#include <cstdint>
#include <string>

namespace kes {

enum class TReportIcon : std::uint8_t {
    Red1,
    Red2,
    Orange1,
    Orange2,
    Yellow1,
    Yellow2,  // 20 x 18, the table's two row shades
    BigRed,
    BigOrange,
    BigYellow,  // 32 x 29 and 30 x 28, the summary cells
};

// Pie slices in drawing order: critical, completed, to consider, urgent.
using TPieSlices = std::array<std::int32_t, 4>;

class IReportPainter {
public:
    virtual ~IReportPainter() = default;
    // The 253 x 160 half-circle gauge (0% left, 100% right) with its needle at rate 0..1.
    virtual std::string GaugePNG(double rate) = 0;
    // The 400 x 250 pie of the four row counts (#FF0000, #92D050, #538ED5, #FFC000).
    virtual std::string PiePNG(const TPieSlices& slices) = 0;
    virtual std::string IconPNG(TReportIcon icon) = 0;
    // The product logo used when the user has none of his own (165 x 165).
    virtual std::string LogoPNG() = 0;
};

class TPlainReportPainter : public IReportPainter {
public:
    std::string GaugePNG(double rate) override;
    std::string PiePNG(const TPieSlices& slices) override;
    std::string IconPNG(TReportIcon icon) override;
    std::string LogoPNG() override;
};

// An RGBA picture and its PNG form (8-bit RGBA, no interlace).
struct TRgbaImage {
    TRgbaImage(int w, int h) : Width(w), Height(h), Pixels(static_cast<std::size_t>(w) * h * 4, 0) {}
    int Width, Height;
    std::string Pixels;
    void Set(int x, int y, std::uint32_t argb);
};
std::string EncodePNG(const TRgbaImage& img);

}  // namespace kes
