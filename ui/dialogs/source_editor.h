#pragma once
// A source text editor: a fixed-width font, no wrapping, and line numbers in a gutter on its
// left; optionally HTML colours (tags, attributes, values, comments, references), folding of
// HTML elements and comments that span lines, and indent guides.
#include <QPlainTextEdit>
#include <QTextBlock>
#include <vector>

#include "ui/control/background_step.h"
#include "ui/control/html_folds.h"

class QHelpEvent;
class QTimer;

namespace kes {

class THtmlColours;

class TSourceEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TSourceEditor(QWidget* parent = nullptr);

    // Shows a text a slice of lines at a time, so a page of megabytes never holds the window: the
    // editor is read-only until all of it shows, and its folds are found once, at the end.
    void LoadText(const QString& text);
    bool Loading() const { return loading_; }
    // The whole text, the part still to be shown too.
    QString Text() const { return loading_ ? loadText_ : toPlainText(); }

    // Colours the text as HTML from now on: a change at once, a page of megabytes from its top a
    // slice at a time, so the window never waits for all of it.
    void HighlightHtml();
    // Lines still to be coloured.
    bool ColoursPending() const;
    // Folds every HTML element and comment over several lines: a mark in the gutter beside its
    // first line collapses it to that line and expands it again. A collapsed line is underlined
    // and ends in a "[...]" mark whose tooltip shows the hidden lines. Off at first. The folds
    // are found on a worker once typing pauses (a new page or a paste at once).
    void SetFolding(bool on);
    bool Folding() const { return folding_; }
    // The text changed and its folds are not found yet.
    bool FoldsPending() const { return loading_ || foldsStale_ || foldWork_.Busy() || !marking_.empty(); }
    // Thin grey lines at each indentation level of a line's leading whitespace. Off at first.
    void SetIndentGuides(bool on);
    bool IndentGuides() const { return indentGuides_; }

    // The gutter's width: room for the largest line number, and for the fold marks.
    int GutterWidth() const;
    QWidget* LineNumbers() const { return gutter_; }

    // A line's fold mark in the gutter's coordinates, and its collapsed-line mark in the
    // viewport's; empty when the line begins no fold (or no collapsed one) or is hidden.
    QRect FoldMarkRect(int line) const;
    QRect CollapsedMarkRect(int line) const;
    bool IsCollapsed(int line) const;
    // Collapses or expands the fold beginning on the line; while the folds are being found again,
    // once they are.
    void ToggleFold(int line);
    void ExpandAll();

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    friend class TLineNumberArea;
    void PaintGutter(QPaintEvent* event);
    void GutterPressed(QMouseEvent* event);
    void GutterToolTip(QHelpEvent* event);
    void PaintIndentGuides(const QRect& area);
    void PaintCollapsedMarks(const QRect& area);
    void UpdateGutterWidth();
    void UpdateGutter(const QRect& rect, int dy);
    void UpdateTabStop();
    int NumbersWidth() const;
    QRect FoldMarkAt(int top) const;
    QRect CollapsedMarkOf(const QTextBlock& block, int top) const;
    // The shown line at a height of the viewport, with the top it is drawn from.
    QTextBlock BlockAt(int y, int* top) const;
    QString HiddenText(const QTextBlock& first) const;

    void LoadSlice();
    void TextChanged(int position, int removed, int added);
    void ScanFolds();
    void ScanFoldsOf(const QString& loaded);  // null: the document's text
    void SetFoldMarks(const std::vector<THtmlFold>& folds);
    void MarkSlice();
    void ApplyFolds();
    void CursorMoved();

    QWidget* gutter_;
    THtmlColours* colours_ = nullptr;
    QTimer* loadSlice_;
    QString loadText_;  // the text being loaded, from loadAt_ on still to show
    qsizetype loadAt_ = 0;
    bool loading_ = false;
    bool readOnlyBeforeLoad_ = false;
    QTimer* markSlice_;
    std::vector<THtmlFold> marking_;  // folds whose marks are being put on their lines
    std::size_t markFold_ = 0;
    int markLine_ = 0;
    QTextBlock markBlock_;
    QTimer* foldPause_;         // typing pauses before the folds are found again
    TBackgroundStep foldWork_;  // finding them; a change of the text drops a search under way
    bool folding_ = false;
    bool foldsStale_ = false;  // text changed since the folds were last looked for
    int pendingToggle_ = -1;   // a line whose fold was clicked while its folds were being found
    bool indentGuides_ = false;
};

}  // namespace kes
