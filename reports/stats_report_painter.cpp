/*
 * Draws the report's pictures in memory and returns them as PNG bytes, with zlib as the only
 * library for the format. A picture is described by a shade function that gives a colour for a
 * point; Paint samples it over the image and blends the result, and EncodePNG packs the pixels.
 * Later Paint calls lie over earlier ones, so the order of the calls is the order of the layers.
 * Colours are written as ARGB numbers but stored as RGBA bytes.
 */
#include "reports/stats_report_painter.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

namespace kes {

namespace {

// Most significant byte first, as PNG requires, whatever the byte order of the machine.
void PutU32(std::string& s, std::uint32_t v) {
    s += static_cast<char>(v >> 24);
    s += static_cast<char>(v >> 16);
    s += static_cast<char>(v >> 8);
    s += static_cast<char>(v);
}

// The length counts the data alone, while the checksum covers the type and the data; that is why
// the two are joined first. The type has to have four characters.
void Chunk(std::string& out, const char* type, const std::string& data) {
    PutU32(out, static_cast<std::uint32_t>(data.size()));
    std::string body(type, 4);
    body += data;
    out += body;
    PutU32(out, static_cast<std::uint32_t>(
                    crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A shape: the colour (ARGB, alpha 0 for none) at a point of the picture.
using TShade = std::function<std::uint32_t(double x, double y)>;

// Draws the shade over the picture with 4 x 4 samples per pixel (smooth edges), blended over
// what is there.
void Paint(TRgbaImage& img, const TShade& shade) {
    constexpr int kS = 4;
    for (int y = 0; y < img.Height; ++y) {
        for (int x = 0; x < img.Width; ++x) {
            double a = 0, r = 0, g = 0, b = 0;
            for (int sy = 0; sy < kS; ++sy) {
                for (int sx = 0; sx < kS; ++sx) {
                    // Samples lie at the centres of a 4 by 4 grid, at 0.125, 0.375, 0.625 and
                    // 0.875 of the pixel, so shapes are tested in continuous coordinates.
                    std::uint32_t c = shade(x + (sx + 0.5) / kS, y + (sy + 0.5) / kS);
                    double ca = ((c >> 24) & 0xFF) / 255.0;
                    a += ca;
                    // Colours are weighted by their alpha, so samples outside the shape don't
                    // darken its edge.
                    r += ca * ((c >> 16) & 0xFF);
                    g += ca * ((c >> 8) & 0xFF);
                    b += ca * (c & 0xFF);
                }
            }
            // Nothing was hit: the pixel stays as it is, and the divisions by a and oa below never
            // see zero.
            if (a <= 0) continue;
            const double n = kS * kS;
            const double cover = a / n;
            auto* p = reinterpret_cast<unsigned char*>(
                &img.Pixels[(static_cast<std::size_t>(y) * img.Width + x) * 4]);
            const double da = p[3] / 255.0;
            const double oa = cover + da * (1 - cover);
            // Here src / a is the mean colour of the samples that were hit, laid over the old
            // colour. If 8 of 16 samples are opaque with red 224 over opaque white, cover is 0.5
            // and the result is 224 * 0.5 + 255 * 0.5 = 239.5, stored as 240.
            auto mix = [&](double src, unsigned char dst) {
                return static_cast<unsigned char>(
                    std::clamp((src / a * cover + dst * da * (1 - cover)) / oa + 0.5, 0.0, 255.0));
            };
            p[0] = mix(r, p[0]);
            p[1] = mix(g, p[1]);
            p[2] = mix(b, p[2]);
            p[3] = static_cast<unsigned char>(std::clamp(oa * 255 + 0.5, 0.0, 255.0));
        }
    }
}

// Replaces the pixels, alpha included, instead of blending. The gauge and the pie start with it to
// get an opaque background.
void Fill(TRgbaImage& img, std::uint32_t argb) {
    for (int y = 0; y < img.Height; ++y)
        for (int x = 0; x < img.Width; ++x) img.Set(x, y, argb);
}

// Distance from (px, py) to the segment (ax, ay)-(bx, by), and where along it (0..1).
double SegmentDistance(double px, double py, double ax, double ay, double bx, double by, double& t) {
    const double dx = bx - ax, dy = by - ay;
    const double len2 = dx * dx + dy * dy;
    // Clamping makes points beyond an end measure to that end. A segment of no length gives t = 0
    // and the distance to its one point. For (5, 3) and the segment (0, 0)-(10, 0), t is 0.5 and
    // the distance 3.
    t = len2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0, 1.0) : 0;
    const double ex = ax + t * dx - px, ey = ay + t * dy - py;
    return std::sqrt(ex * ex + ey * ey);
}

// A round status icon: a filled disc with a white bar, the second shade a little darker.
std::string Icon(int w, int h, std::uint32_t colour) {
    TRgbaImage img(w, h);
    // Half a pixel less than fits, so the smoothed edge is not cut off by the border. A 20 by 18
    // icon gets r = 8.5.
    const double cx = w / 2.0, cy = h / 2.0, r = std::min(w, h) / 2.0 - 0.5;
    Paint(img, [&](double x, double y) -> std::uint32_t {
        const double d = std::hypot(x - cx, y - cy);
        if (d > r) return 0;
        // The bar and the dot below it form an exclamation mark. Their sizes are shares of r, so
        // one drawing serves both the small and the large icons.
        if (std::abs(x - cx) < r * 0.16 && y > cy - r * 0.55 && y < cy + r * 0.2) return 0xFFFFFFFF;
        if (std::hypot(x - cx, y - (cy + r * 0.45)) < r * 0.16) return 0xFFFFFFFF;
        return colour;
    });
    return EncodePNG(img);
}

}  // namespace

// Points outside the picture are ignored. The bytes are reordered from ARGB to the RGBA that PNG
// stores: 0xFFE0403A becomes E0 40 3A FF.
void TRgbaImage::Set(int x, int y, std::uint32_t argb) {
    if (x < 0 || y < 0 || x >= Width || y >= Height) return;
    auto* p = &Pixels[(static_cast<std::size_t>(y) * Width + x) * 4];
    p[0] = static_cast<char>((argb >> 16) & 0xFF);
    p[1] = static_cast<char>((argb >> 8) & 0xFF);
    p[2] = static_cast<char>(argb & 0xFF);
    p[3] = static_cast<char>((argb >> 24) & 0xFF);
}

std::string EncodePNG(const TRgbaImage& img) {
    std::string raw;
    // Each row takes one more byte in the raw data, for its filter type: a 20 by 18 icon has 80
    // bytes a row and 81 * 18 = 1458 in all.
    const std::size_t row = static_cast<std::size_t>(img.Width) * 4;
    raw.reserve((row + 1) * img.Height);
    for (int y = 0; y < img.Height; ++y) {
        raw += '\0';  // no filter
        raw.append(img.Pixels, static_cast<std::size_t>(y) * row, row);
    }
    // The variable first holds the room for the worst case, then compress2 sets it to the length
    // really used, to which the buffer is cut.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 6);
    packed.resize(size);

    std::string out("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    PutU32(ihdr, static_cast<std::uint32_t>(img.Width));
    PutU32(ihdr, static_cast<std::uint32_t>(img.Height));
    // The explicit length is needed because the text holds zero bytes, which would otherwise end
    // it early.
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter set, no interlace
    Chunk(out, "IHDR", ihdr);
    Chunk(out, "IDAT", packed);
    Chunk(out, "IEND", {});
    return out;
}

std::string TPlainReportPainter::GaugePNG(double rate) {
    // The test for a finite number comes first, since clamp would let a NaN through to the
    // needle's angle.
    rate = std::clamp(std::isfinite(rate) ? rate : 0.0, 0.0, 1.0);
    TRgbaImage img(253, 160);
    Fill(img, 0xFFFFFFFF);
    // Hub at the bottom centre; bands from 0% on the left to 100% on the right.
    const double hx = 253 / 2 - 6 + 0.5, hy = 160 - 35 - 2 + 0.5;
    // With the hub at (120.5, 123.5) the band reaches from 8.5 to 232.5 across and up to 11.5,
    // inside the 253 by 160 picture.
    const double outer = 112, inner = 78;
    Paint(img, [&](double x, double y) -> std::uint32_t {
        const double d = std::hypot(x - hx, y - hy);
        if (d > outer || d < inner || y > hy) return 0;
        // The subtraction is turned round for y because picture rows grow downwards. Straight
        // above the hub the angle is pi / 2, which makes the share 0.5.
        const double angle = std::atan2(hy - y, x - hx);  // pi on the left, 0 on the right
        const double share = 1 - angle / std::numbers::pi;
        // Thin white gaps at 25%, 50% and 75%.
        for (double mark : {0.25, 0.5, 0.75})
            if (std::abs(share - mark) * std::numbers::pi * d < 1.0) return 0xFFFFFFFF;
        // The colours follow the position on the band, not the rate, so the band looks the same in
        // every report and only the needle moves.
        if (share < 0.4) return 0xFFE0403A;
        if (share < 0.7) return 0xFFF2C230;
        return 0xFF6DBE45;
    });
    // The needle: from the hub towards the band, tapering; grey, with a round hub.
    const double a = std::numbers::pi * (1 - rate);
    // The tip lies 94 from the hub, within the band. A rate of 0.5 points straight up, to (120.5,
    // 29.5).
    const double tx = hx + std::cos(a) * (inner + 16), ty = hy - std::sin(a) * (inner + 16);
    Paint(img, [&](double x, double y) -> std::uint32_t {
        if (std::hypot(x - hx, y - hy) < 7) return 0xFF808080;
        double t = 0;
        const double d = SegmentDistance(x, y, hx, hy, tx, ty, t);
        // The needle's half width falls from 4.6 at the hub to 0.6 at the tip.
        return d < 4.0 * (1 - t) + 0.6 ? 0xFF808080 : 0;
    });
    return EncodePNG(img);
}

std::string TPlainReportPainter::PiePNG(const TPieSlices& slices) {
    // By slice position: critical, completed, consider, urgent, in the same colours as the legend
    // of the report's style sheet.
    static constexpr std::uint32_t kColours[4] = {0xFFFF0000, 0xFF92D050, 0xFF538ED5, 0xFFFFC000};
    TRgbaImage img(400, 250);
    Fill(img, 0xFFFFFFFF);
    double total = 0;
    // Negative counts are taken as 0, here and in the loop below, so that the shares add up to the
    // total. With a total of 0 the picture stays white.
    for (std::int32_t v : slices) total += std::max(0, v);
    if (total > 0) {
        const double cx = 200, cy = 125, r = 110;
        Paint(img, [&](double x, double y) -> std::uint32_t {
            if (std::hypot(x - cx, y - cy) > r) return 0;
            // Clockwise from the top.
            double a = std::atan2(x - cx, cy - y);
            if (a < 0) a += 2 * std::numbers::pi;
            // The angle as a number of rows. For slices 1, 2, 0, 1 the point straight below the
            // centre has share 2; taking off the first slice leaves 1, which is below 2, so it
            // gets the second colour.
            double share = a / (2 * std::numbers::pi) * total;
            for (int i = 0; i < 4; ++i) {
                const double v = std::max(0, slices[static_cast<std::size_t>(i)]);
                if (share < v) return kColours[i];
                share -= v;
            }
            // Reached when rounding brings the angle to a full turn, so that share equals the
            // total.
            return kColours[3];
        });
    }
    return EncodePNG(img);
}

// The small icons come in two shades for the alternating table rows, the big ones in a single
// shade for the severity strip. A value outside the enum's cases gives an empty string.
std::string TPlainReportPainter::IconPNG(TReportIcon icon) {
    switch (icon) {
        case TReportIcon::Red1:
            return Icon(20, 18, 0xFFE0403A);
        case TReportIcon::Red2:
            return Icon(20, 18, 0xFFC8322C);
        case TReportIcon::Orange1:
            return Icon(20, 18, 0xFFF78008);
        case TReportIcon::Orange2:
            return Icon(20, 18, 0xFFD86E06);
        case TReportIcon::Yellow1:
            return Icon(20, 18, 0xFFE8B40C);
        case TReportIcon::Yellow2:
            return Icon(20, 18, 0xFFCC9E06);
        case TReportIcon::BigRed:
            return Icon(32, 29, 0xFFE0403A);
        case TReportIcon::BigOrange:
            return Icon(30, 28, 0xFFF78008);
        case TReportIcon::BigYellow:
            return Icon(30, 28, 0xFFE8B40C);
    }
    return {};
}

std::string TPlainReportPainter::LogoPNG() {
    TRgbaImage img(165, 165);
    const double c = 82.5;
    Paint(img, [&](double x, double y) -> std::uint32_t {
        const double d = std::hypot(x - c, y - c);
        if (d > 80) return 0;
        if (d > 70) return 0xFF3B5382;
        // A magnifier: ring and handle, the crawler's mark.
        const double rd = std::hypot(x - 72, y - 72);
        if (rd > 24 && rd < 33) return 0xFFFFFFFF;
        double t = 0;
        // The handle starts about 32.5 from the ring's centre, just inside the ring's outer edge
        // of 33, so the two join without a gap.
        if (SegmentDistance(x, y, 95, 95, 118, 118, t) < 6) return 0xFFFFFFFF;
        return 0xFF4E79B8;
    });
    return EncodePNG(img);
}

}  // namespace kes
