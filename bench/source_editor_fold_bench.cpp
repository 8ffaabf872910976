// The rule tester's page editor on a page of a few megabytes: finding its folds once typing
// pauses, and collapsing and expanding the fold of the whole page, each with the window's
// repaint after it (a collapsed line must not make painting lay out every line it hides).
//   QT_QPA_PLATFORM=offscreen source_editor_fold_bench [megabytes]
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <cstdio>
#include <cstdlib>

#include "ui/dialogs/source_editor.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 4;
    QString page = "<html>\n<body>\n";
    while (page.size() < megabytes * 1e6)
        page +=
            "  <div class=\"item\">\n    <a href=\"/x\">link</a>\n    <p>Some text &amp; more</p>\n  "
            "</div>\n";
    page += "</body>\n</html>\n";

    kes::TSourceEditor editor;
    editor.HighlightHtml();
    editor.SetFolding(true);
    editor.SetIndentGuides(true);
    editor.resize(1000, 700);
    editor.show();
    QElapsedTimer t;
    t.start();
    editor.setPlainText(page);
    QApplication::processEvents();
    std::printf("%d lines: shown in %lld ms\n", editor.blockCount(), t.restart());
    if (!QTest::qWaitFor([&] { return !editor.FoldMarkRect(0).isEmpty(); }, 60000)) return 1;
    t.restart();
    for (int i = 0; i < 2; ++i) {
        editor.ToggleFold(0);
        editor.repaint();
        std::printf("%s the page: %lld ms\n", i == 0 ? "collapse" : "expand", t.restart());
    }
    editor.insertPlainText("x");
    editor.ToggleFold(1);  // the folds are found again first
    editor.repaint();
    std::printf("collapse right after typing: %lld ms\n", t.restart());
}
