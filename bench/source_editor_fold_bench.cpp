// The rule tester's page editor on pages of a few megabytes: how long the window goes without
// turning its event loop while a page is loaded, coloured and its folds found (tidy, broken and
// hostile pages), and collapsing and expanding the fold of the whole page, each with the window's
// repaint after it (a collapsed line must not make painting lay out every line it hides).
//   QT_QPA_PLATFORM=offscreen source_editor_fold_bench [megabytes]
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "ui/dialogs/source_editor.h"
#include "ui/qt/qt_main_loop.h"

namespace {

QString TidyPage(double megabytes) {
    QString page = "<html>\n<body>\n";
    while (page.size() < megabytes * 1e6)
        page +=
            "  <div class=\"item\">\n    <a href=\"/x\">link</a>\n    <p>Some text &amp; more</p>\n  "
            "</div>\n";
    return page + "</body>\n</html>\n";
}

// Elements left open and end tags that close nothing, comments and quotes never ended.
QString BrokenPage(double megabytes) {
    QString page;
    while (page.size() < megabytes * 1e6) page += "<div><li>\n<p class=\"a>text\n</span></td>\n<!-- x\n";
    return page;
}

// Thousands of nested elements, each start tag over lines, and a script closed by "/>" whose
// contents run to the end.
QString HostilePage(double megabytes) {
    QString page;
    while (page.size() < megabytes * 1e6 * 0.9) page += "<div\n id=a><b><i><u>\n";
    page += "<script src=\"a.js\"/>\n";
    while (page.size() < megabytes * 1e6) page += "<div>'\"<!--\n";
    return page;
}

// The longest time between two turns of the event loop while it waits for the condition.
template <class Done>
long long LongestGap(Done done, long long* total) {
    QElapsedTimer clock;
    clock.start();
    long long last = 0, longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    tick.start(1);
    while (!done() && clock.elapsed() < 120000) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    longest = std::max(longest, clock.elapsed() - last);
    *total = clock.elapsed();
    return longest;
}

void Load(kes::TSourceEditor& editor, const char* name, const QString& page) {
    QElapsedTimer t;
    t.start();
    editor.LoadText(page);
    const long long set = t.elapsed();
    long long total = 0;
    const long long gap = LongestGap(
        [&] { return !editor.Loading() && !editor.ColoursPending() && !editor.FoldsPending(); }, &total);
    std::printf(
        "%-8s %5.1f MB %7d lines: the first slice in %lld ms, then the longest gap %lld ms; loaded, "
        "coloured and folded after %lld ms\n",
        name, page.size() / 1e6, editor.blockCount(), set, gap, set + total);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    kes::QtMainLoop loop;
    kes::MainLoop::setInstance(&loop);
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 4;

    kes::TSourceEditor editor;
    editor.HighlightHtml();
    editor.SetFolding(true);
    editor.SetIndentGuides(true);
    editor.resize(1000, 700);
    editor.show();
    Load(editor, "broken", BrokenPage(megabytes));
    Load(editor, "hostile", HostilePage(megabytes * 2.5));
    Load(editor, "tidy", TidyPage(megabytes));

    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 2; ++i) {
        editor.ToggleFold(0);
        editor.repaint();
        std::printf("%s the page: %lld ms\n", i == 0 ? "collapse" : "expand", t.restart());
    }
    editor.insertPlainText("x");
    editor.ToggleFold(1);  // carried out once the folds are found again
    long long total = 0;
    const long long gap = LongestGap([&] { return editor.IsCollapsed(1); }, &total);
    editor.repaint();
    std::printf("collapse right after typing: done after %lld ms, the longest gap %lld ms\n", t.restart(),
                gap);
    kes::MainLoop::setInstance(nullptr);
}
