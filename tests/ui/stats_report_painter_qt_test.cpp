// The Qt painter of the report's pictures: PNG files of the fixed sizes, the needle where the
// rate says, the pie's slices in their colours.
#include "ui/dialogs/stats_report_painter_qt.h"

#include <gtest/gtest.h>

#include <QImage>

#include "support/qt_test_app.h"

namespace kes {
namespace {

QImage Load(const std::string& png) {
    QImage img;
    img.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG");
    return img;
}

bool Grey(const QImage& img, int x, int y) {
    return img.pixelColor(x, y) == QColor(0x80, 0x80, 0x80);
}

TEST(QtReportPainter, NeedleFollowsTheRate) {
    test::QtTestApp();
    TQtReportPainter p;
    const QImage up = Load(p.GaugePNG(0.5));
    ASSERT_EQ(up.size(), QSize(253, 160));
    const int hx = 253 / 2 - 6, hy = 160 - 37;
    EXPECT_TRUE(Grey(up, hx, hy - 50));
    EXPECT_FALSE(Grey(up, hx - 50, hy));
    const QImage left = Load(p.GaugePNG(0));
    EXPECT_TRUE(Grey(left, hx - 50, hy));
    const QImage right = Load(p.GaugePNG(1));
    EXPECT_TRUE(Grey(right, hx + 50, hy));
}

TEST(QtReportPainter, PieSlicesInOrderAndColour) {
    test::QtTestApp();
    TQtReportPainter p;
    const QImage half = Load(p.PiePNG({1, 0, 0, 1}));  // critical from the top clockwise, then urgent
    ASSERT_EQ(half.size(), QSize(400, 250));
    EXPECT_EQ(half.pixelColor(260, 70), QColor(0xFF, 0x00, 0x00));
    EXPECT_EQ(half.pixelColor(140, 180), QColor(0xFF, 0xC0, 0x00));
    const QImage empty = Load(p.PiePNG({0, 0, 0, 0}));
    EXPECT_EQ(empty.pixelColor(200, 125), QColor(Qt::white));
}

}  // namespace
}  // namespace kes
