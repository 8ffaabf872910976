#pragma once
// A source text editor: a fixed-width font, no wrapping, and line numbers in a gutter on its
// left; optionally HTML colours (tags, attributes, values, comments, references), folding of
// HTML elements and comments that span lines, and indent guides.
#include <QPlainTextEdit>

class QHelpEvent;
class QSyntaxHighlighter;
class QTimer;

namespace kes {

class TSourceEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TSourceEditor(QWidget* parent = nullptr);

    // Colours the text as HTML from now on.
    void HighlightHtml();
    // Folds every HTML element and comment over several lines: a mark in the gutter beside its
    // first line collapses it to that line and expands it again. A collapsed line is underlined
    // and ends in a "[...]" mark whose tooltip shows the hidden lines. Off at first.
    void SetFolding(bool on);
    bool Folding() const { return folding_; }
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
    // Collapses or expands the fold beginning on the line.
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

    void TextChanged(int position, int removed, int added);
    void ScanFolds();
    void ApplyFolds();
    void CursorMoved();

    QWidget* gutter_;
    QSyntaxHighlighter* highlighter_ = nullptr;
    QTimer* foldScan_;
    bool folding_ = false;
    bool foldsStale_ = false;  // text changed since the folds were found
    bool indentGuides_ = false;
};

}  // namespace kes
