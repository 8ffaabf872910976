#pragma once
// A source text editor: a fixed-width font, no wrapping, and line numbers in a gutter on its
// left; optionally HTML colours (tags, attributes, values, comments, references).
#include <QPlainTextEdit>

class QSyntaxHighlighter;

namespace kes {

class TSourceEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TSourceEditor(QWidget* parent = nullptr);

    // Colours the text as HTML from now on.
    void HighlightHtml();
    // The gutter's width: room for the largest line number.
    int LineNumberWidth() const;
    QWidget* LineNumbers() const { return gutter_; }

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TLineNumberArea;
    void PaintLineNumbers(QPaintEvent* event);
    void UpdateGutterWidth();
    void UpdateGutter(const QRect& rect, int dy);

    QWidget* gutter_;
    QSyntaxHighlighter* highlighter_ = nullptr;
};

}  // namespace kes
