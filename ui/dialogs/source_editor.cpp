#include "ui/dialogs/source_editor.h"

#include <QFontDatabase>
#include <QPainter>
#include <QSyntaxHighlighter>
#include <QTextBlock>

#include "ui/control/html_scan.h"

namespace kes {

// The gutter: paints through its editor, which knows where each line stands.
class TLineNumberArea : public QWidget {
public:
    explicit TLineNumberArea(TSourceEditor* editor) : QWidget(editor), editor_(editor) {
        setObjectName("LineNumbers");
    }
    QSize sizeHint() const override { return {editor_->LineNumberWidth(), 0}; }

protected:
    void paintEvent(QPaintEvent* event) override { editor_->PaintLineNumbers(event); }

private:
    TSourceEditor* editor_;
};

namespace {

// Lines longer than this are left plain: colouring a page written on one line would hold
// the window for no one's benefit.
constexpr int kLongestColouredLine = 100000;

QTextCharFormat Format(const QColor& colour, bool bold = false, bool italic = false) {
    QTextCharFormat f;
    f.setForeground(colour);
    if (bold) f.setFontWeight(QFont::Bold);
    f.setFontItalic(italic);
    return f;
}

class THtmlHighlighter : public QSyntaxHighlighter {
public:
    explicit THtmlHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {
        formats_[static_cast<int>(THtmlToken::Tag)] = Format(QColor(0x00, 0x00, 0x99), true);
        formats_[static_cast<int>(THtmlToken::Attribute)] = Format(QColor(0x99, 0x33, 0x00));
        formats_[static_cast<int>(THtmlToken::Value)] = Format(QColor(0x00, 0x7A, 0x3D));
        formats_[static_cast<int>(THtmlToken::Comment)] = Format(QColor(0x80, 0x80, 0x80), false, true);
        formats_[static_cast<int>(THtmlToken::Declaration)] = Format(QColor(0x00, 0x66, 0x80));
        formats_[static_cast<int>(THtmlToken::Entity)] = Format(QColor(0x88, 0x00, 0x88));
    }

protected:
    void highlightBlock(const QString& text) override {
        THtmlScanState state = std::max(previousBlockState(), 0);
        if (text.size() > kLongestColouredLine) {
            setCurrentBlockState(state);
            return;
        }
        const std::u16string_view line(reinterpret_cast<const char16_t*>(text.utf16()),
                                       static_cast<std::size_t>(text.size()));
        for (const THtmlSpan& s : ScanHtmlLine(line, state))
            setFormat(s.Start, s.Length, formats_[static_cast<int>(s.Kind)]);
        setCurrentBlockState(state);
    }

private:
    QTextCharFormat formats_[6];
};

}  // namespace

TSourceEditor::TSourceEditor(QWidget* parent) : QPlainTextEdit(parent), gutter_(new TLineNumberArea(this)) {
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setLineWrapMode(QPlainTextEdit::NoWrap);
    connect(this, &QPlainTextEdit::blockCountChanged, this, &TSourceEditor::UpdateGutterWidth);
    connect(this, &QPlainTextEdit::updateRequest, this, &TSourceEditor::UpdateGutter);
    // The current line's number is drawn stronger.
    connect(this, &QPlainTextEdit::cursorPositionChanged, gutter_, qOverload<>(&QWidget::update));
    UpdateGutterWidth();
}

void TSourceEditor::HighlightHtml() {
    if (!highlighter_) highlighter_ = new THtmlHighlighter(document());
}

int TSourceEditor::LineNumberWidth() const {
    int digits = 1;
    for (int lines = std::max(1, blockCount()); lines >= 10; lines /= 10) ++digits;
    return 6 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * std::max(digits, 2) + 6;
}

void TSourceEditor::UpdateGutterWidth() {
    const int width = LineNumberWidth();
    setViewportMargins(width, 0, 0, 0);
    const QRect r = contentsRect();
    gutter_->setGeometry(QRect(r.left(), r.top(), width, r.height()));
}

void TSourceEditor::UpdateGutter(const QRect& rect, int dy) {
    if (dy)
        gutter_->scroll(0, dy);
    else
        gutter_->update(0, rect.y(), gutter_->width(), rect.height());
    if (rect.contains(viewport()->rect()) && gutter_->width() != LineNumberWidth()) UpdateGutterWidth();
}

void TSourceEditor::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange) UpdateGutterWidth();
}

void TSourceEditor::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    UpdateGutterWidth();
}

void TSourceEditor::PaintLineNumbers(QPaintEvent* event) {
    QPainter p(gutter_);
    const QPalette& pal = palette();
    p.fillRect(event->rect(), pal.color(QPalette::AlternateBase));
    p.setPen(pal.color(QPalette::Mid));
    p.drawLine(gutter_->width() - 1, event->rect().top(), gutter_->width() - 1, event->rect().bottom());
    p.setFont(font());
    QTextBlock block = firstVisibleBlock();
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    const int current = textCursor().blockNumber();
    while (block.isValid() && top <= event->rect().bottom()) {
        const int height = qRound(blockBoundingRect(block).height());
        if (block.isVisible() && top + height >= event->rect().top()) {
            p.setPen(pal.color(block.blockNumber() == current ? QPalette::Text : QPalette::PlaceholderText));
            p.drawText(0, top, gutter_->width() - 7, fontMetrics().height(), Qt::AlignRight,
                       QString::number(block.blockNumber() + 1));
        }
        top += height;
        block = block.next();
    }
}

}  // namespace kes
