// Site graph widget at scale: rendering both layers of a generated graph (default 100,000
// pages) at several scales, and panning it with the mouse (frames per second, one paint per
// mouse move). Runs offscreen unless a display platform is given.
//   site_graph_ui_pan_bench [pages]
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "site_graph_bench_site.h"
#include "ui/dialogs/site_graph_control.h"

namespace {
using clk = std::chrono::steady_clock;
double Ms(clk::time_point a) {
    return std::chrono::duration<double, std::milli>(clk::now() - a).count();
}

void Move(kes::TSiteGraphControl& g, int x, int y, Qt::MouseButtons buttons) {
    QMouseEvent e(QEvent::MouseMove, QPointF(x, y), g.mapToGlobal(QPointF(x, y)), Qt::NoButton, buttons,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(&g, &e);
}
void Button(kes::TSiteGraphControl& g, QEvent::Type type, int x, int y) {
    QMouseEvent e(type, QPointF(x, y), g.mapToGlobal(QPointF(x, y)), Qt::LeftButton,
                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&g, &e);
}
}  // namespace

int main(int argc, char** argv) {
    using namespace kes;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
    QApplication app(argc, argv);
    auto site = bench::GenerateSite(n);
    TSiteGraphControl g;
    g.resize(1366, 768);
    g.show();
    // Frames are painted into a screen-sized image (offscreen windows are not always exposed).
    QImage frame(g.size(), QImage::Format_ARGB32_Premultiplied);
    auto paint = [&] { g.render(&frame); };
    auto t = clk::now();
    g.SetNodesList(&site.Graph());
    paint();
    std::printf("%d pages: layout and first paint %.0f ms\n", n, Ms(t));
    for (double scale : {1.0, 0.3, 0.1}) {
        g.SetScale(scale);
        paint();
        t = clk::now();
        g.FullRepaint();
        paint();
        const double full = Ms(t);
        // A pan of 120 mouse moves, each followed by a paint.
        const int nodes0 = g.NodesRenders();
        Button(g, QEvent::MouseButtonPress, 10, 700);
        t = clk::now();
        const int frames = 120;
        for (int i = 1; i <= frames; ++i) {
            Move(g, 10 + i * 3, 700 - i * 2, Qt::LeftButton);
            paint();
        }
        const double pan = Ms(t);
        t = clk::now();
        Button(g, QEvent::MouseButtonRelease, 10 + frames * 3, 700 - frames * 2);
        paint();
        const double release = Ms(t);
        std::printf(
            "scale %.1f: full render %.1f ms; pan %.0f frames/s (%.2f ms a frame, %d layer renders); "
            "render at release %.1f ms\n",
            scale, full, frames * 1000.0 / pan, pan / frames, g.NodesRenders() - nodes0 - 1, release);
        g.ZoomCenter();
    }
    // Hovering: moves without a button over the picture.
    t = clk::now();
    for (int i = 0; i < 2000; ++i) Move(g, (i * 37) % 1366, (i * 53) % 768, Qt::NoButton);
    std::printf("hover moves: %.3f ms each\n", Ms(t) / 2000);
    t = clk::now();
    for (int i = 0; i < 2000; ++i) g.View().NodeIndexAt((i * 37) % 1366, (i * 53) % 768);
    std::printf("node under the mouse: %.2f us each\n", Ms(t) * 1000 / 2000);
    return 0;
}
