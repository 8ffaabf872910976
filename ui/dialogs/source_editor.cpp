#include "ui/dialogs/source_editor.h"

#include <QFontDatabase>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <climits>
#include <cmath>
#include <string>

#include "ui/control/html_folds.h"
#include "ui/control/html_scan.h"

namespace kes {

// The gutter: paints through its editor, which knows where each line stands.
class TLineNumberArea : public QWidget {
public:
    explicit TLineNumberArea(TSourceEditor* editor) : QWidget(editor), editor_(editor) {
        setObjectName("LineNumbers");
    }
    QSize sizeHint() const override { return {editor_->GutterWidth(), 0}; }

protected:
    void paintEvent(QPaintEvent* event) override { editor_->PaintGutter(event); }
    void mousePressEvent(QMouseEvent* event) override { editor_->GutterPressed(event); }
    bool event(QEvent* event) override {
        if (event->type() != QEvent::ToolTip) return QWidget::event(event);
        editor_->GutterToolTip(static_cast<QHelpEvent*>(event));
        return true;
    }

private:
    TSourceEditor* editor_;
};

namespace {

// Lines longer than this are left plain: colouring a page written on one line would hold
// the window for no one's benefit.
constexpr int kLongestColouredLine = 100000;

// The fold mark's box, and the room the gutter gives it.
constexpr int kFoldMark = 11;
constexpr int kFoldRoom = kFoldMark + 6;
// Typing pauses this long before the folds are found again: a page of megabytes takes a while.
constexpr int kFoldScanDelayMs = 300;
// The tooltip of a collapsed fold shows this much of what it hides.
constexpr int kHintLines = 20;
constexpr int kHintLineLength = 160;
constexpr int kTabColumns = 4;

const QColor kGuideColour(0xC8, 0xC8, 0xC8);
const QColor kFoldColour(0x80, 0x80, 0x80);

// Kept by the line a fold begins on, so it moves with the line while the text is edited.
struct TFoldMark : QTextBlockUserData {
    int Lines = 0;  // lines after the first that the fold takes
    bool Collapsed = false;
};

TFoldMark* FoldOf(const QTextBlock& block) {
    return dynamic_cast<TFoldMark*>(block.userData());
}

// The columns a line's leading whitespace takes.
int IndentColumns(const QString& text) {
    int column = 0;
    for (const QChar c : text) {
        if (c == u' ')
            ++column;
        else if (c == u'\t')
            column = (column / kTabColumns + 1) * kTabColumns;
        else
            break;
    }
    return column;
}

bool IsBlank(const QString& text) {
    for (const QChar c : text)
        if (!c.isSpace()) return false;
    return true;
}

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

// A hidden line takes no room, so it is not laid out: painting walks past every line a fold
// hides, and laying out a collapsed page of megabytes would hold the window for seconds.
class TSourceLayout : public QPlainTextDocumentLayout {
public:
    using QPlainTextDocumentLayout::QPlainTextDocumentLayout;
    QRectF blockBoundingRect(const QTextBlock& block) const override {
        return block.isVisible() ? QPlainTextDocumentLayout::blockBoundingRect(block) : QRectF();
    }
};

}  // namespace

TSourceEditor::TSourceEditor(QWidget* parent)
    : QPlainTextEdit(parent), gutter_(new TLineNumberArea(this)), foldScan_(new QTimer(this)) {
    auto* text = new QTextDocument(this);
    text->setDocumentLayout(new TSourceLayout(text));
    setDocument(text);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setLineWrapMode(QPlainTextEdit::NoWrap);
    UpdateTabStop();
    foldScan_->setSingleShot(true);
    connect(foldScan_, &QTimer::timeout, this, &TSourceEditor::ScanFolds);
    connect(document(), &QTextDocument::contentsChange, this, &TSourceEditor::TextChanged);
    connect(this, &QPlainTextEdit::blockCountChanged, this, &TSourceEditor::UpdateGutterWidth);
    connect(this, &QPlainTextEdit::updateRequest, this, &TSourceEditor::UpdateGutter);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &TSourceEditor::CursorMoved);
    UpdateGutterWidth();
}

void TSourceEditor::HighlightHtml() {
    if (!highlighter_) highlighter_ = new THtmlHighlighter(document());
}

void TSourceEditor::SetFolding(bool on) {
    if (on == folding_) return;
    if (!on) {
        ExpandAll();
        for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
            if (FoldOf(b)) b.setUserData(nullptr);
    }
    folding_ = on;
    UpdateGutterWidth();
    if (on) ScanFolds();
    gutter_->update();
}

void TSourceEditor::SetIndentGuides(bool on) {
    indentGuides_ = on;
    viewport()->update();
}

int TSourceEditor::NumbersWidth() const {
    int digits = 1;
    for (int lines = std::max(1, blockCount()); lines >= 10; lines /= 10) ++digits;
    return 6 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * std::max(digits, 2) + 6;
}

int TSourceEditor::GutterWidth() const {
    return NumbersWidth() + (folding_ ? kFoldRoom : 0);
}

void TSourceEditor::UpdateGutterWidth() {
    const int width = GutterWidth();
    setViewportMargins(width, 0, 0, 0);
    const QRect r = contentsRect();
    gutter_->setGeometry(QRect(r.left(), r.top(), width, r.height()));
}

void TSourceEditor::UpdateGutter(const QRect& rect, int dy) {
    if (dy)
        gutter_->scroll(0, dy);
    else
        gutter_->update(0, rect.y(), gutter_->width(), rect.height());
    if (rect.contains(viewport()->rect()) && gutter_->width() != GutterWidth()) UpdateGutterWidth();
}

void TSourceEditor::UpdateTabStop() {
    setTabStopDistance(kTabColumns * QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' ')));
}

void TSourceEditor::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        UpdateTabStop();
        UpdateGutterWidth();
    }
}

void TSourceEditor::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    UpdateGutterWidth();
}

// --- Folds ---------------------------------------------------------------------------------

void TSourceEditor::TextChanged(int /*position*/, int removed, int added) {
    if (!folding_ || (removed == 0 && added == 0)) return;
    foldsStale_ = true;
    // A new page or a paste shows its marks at once; typing, a character at a time, waits for a
    // pause.
    foldScan_->start(added > 1 ? 0 : kFoldScanDelayMs);
}

void TSourceEditor::ScanFolds() {
    foldScan_->stop();
    foldsStale_ = false;
    if (!folding_) return;
    std::string text;
    text.reserve(static_cast<std::size_t>(document()->characterCount()));
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        text += b.text().toStdString();
        text += '\n';
    }
    const std::vector<THtmlFold> folds = FindHtmlFolds(text);
    auto fold = folds.begin();
    int line = 0;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next(), ++line) {
        TFoldMark* mark = FoldOf(b);
        if (fold != folds.end() && fold->FirstLine == line) {
            if (!mark) b.setUserData(mark = new TFoldMark);
            mark->Lines = fold->LastLine - fold->FirstLine;
            ++fold;
        } else if (mark) {
            b.setUserData(nullptr);
        }
    }
    ApplyFolds();
}

// Hides the lines of the collapsed folds whose first line shows, and shows every other line;
// a fold that would hide the cursor's line opens, so typing never goes out of sight.
void TSourceEditor::ApplyFolds() {
    const int cursorLine = textCursor().blockNumber();
    int hideTo = -1;
    int line = 0;
    int dirtyFrom = -1;
    int dirtyTo = -1;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next(), ++line) {
        const bool visible = line > hideTo;
        if (b.isVisible() != visible) {
            b.setVisible(visible);
            if (dirtyFrom < 0) dirtyFrom = b.position();
            dirtyTo = b.position() + b.length();
        }
        TFoldMark* mark = visible ? FoldOf(b) : nullptr;
        if (!mark || !mark->Collapsed) continue;
        if (cursorLine > line && cursorLine <= line + mark->Lines)
            mark->Collapsed = false;
        else
            hideTo = std::max(hideTo, line + mark->Lines);
    }
    if (dirtyFrom >= 0) document()->markContentsDirty(dirtyFrom, dirtyTo - dirtyFrom);
    viewport()->update();
    gutter_->update();
}

void TSourceEditor::CursorMoved() {
    gutter_->update();  // the current line's number is drawn stronger
    if (folding_ && !textCursor().block().isVisible()) ApplyFolds();
}

bool TSourceEditor::IsCollapsed(int line) const {
    const TFoldMark* mark = FoldOf(document()->findBlockByNumber(line));
    return mark && mark->Collapsed;
}

void TSourceEditor::ToggleFold(int line) {
    if (!folding_) return;
    if (foldsStale_) ScanFolds();  // the marks may stand on other lines than their folds now
    const QTextBlock block = document()->findBlockByNumber(line);
    TFoldMark* mark = FoldOf(block);
    if (!mark || !block.isVisible()) return;
    mark->Collapsed = !mark->Collapsed;
    const int cursorLine = textCursor().blockNumber();
    if (mark->Collapsed && cursorLine > line && cursorLine <= line + mark->Lines) {
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::EndOfBlock);
        setTextCursor(cursor);
    }
    ApplyFolds();
}

void TSourceEditor::ExpandAll() {
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        if (TFoldMark* mark = FoldOf(b)) mark->Collapsed = false;
    ApplyFolds();
}

// The hidden lines as the tooltip shows them: tabs as spaces and the indentation they share
// taken off, so they read from the left edge.
QString TSourceEditor::HiddenText(const QTextBlock& first) const {
    const TFoldMark* mark = FoldOf(first);
    if (!mark) return {};
    QStringList lines;
    int shared = INT_MAX;
    QTextBlock b = first.next();
    for (int i = 0; i < mark->Lines && i < kHintLines && b.isValid(); ++i, b = b.next()) {
        QString text;
        for (const QChar c : b.text()) {
            if (c == u'\t')
                text += QString(kTabColumns - text.size() % kTabColumns, u' ');
            else
                text += c;
            if (text.size() > kHintLineLength) break;
        }
        if (!IsBlank(text)) shared = std::min(shared, IndentColumns(text));
        lines << text;
    }
    for (QString& line : lines) {
        line = line.mid(std::min<qsizetype>(shared, line.size()));
        if (line.size() > kHintLineLength) line = line.left(kHintLineLength) + QStringLiteral("…");
        line = line.toHtmlEscaped();
    }
    if (mark->Lines > kHintLines) lines << QStringLiteral("…");
    return "<pre>" + lines.join('\n') + "</pre>";
}

// --- Where things are drawn ----------------------------------------------------------------

QTextBlock TSourceEditor::BlockAt(int y, int* top) const {
    QTextBlock block = firstVisibleBlock();
    int blockTop = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    while (block.isValid()) {
        const int height = qRound(blockBoundingRect(block).height());
        if (block.isVisible() && y >= blockTop && y < blockTop + height) {
            *top = blockTop;
            return block;
        }
        if (blockTop > y) break;
        blockTop += height;
        block = block.next();
    }
    return {};
}

QRect TSourceEditor::FoldMarkAt(int top) const {
    return {NumbersWidth() + (kFoldRoom - kFoldMark) / 2, top + (fontMetrics().height() - kFoldMark) / 2,
            kFoldMark, kFoldMark};
}

QRect TSourceEditor::CollapsedMarkOf(const QTextBlock& block, int top) const {
    const QTextLayout* layout = block.layout();
    const qreal textEnd = layout && layout->lineCount() ? layout->lineAt(0).naturalTextWidth() : 0;
    const int left = qRound(contentOffset().x() + document()->documentMargin() + textEnd) +
                     fontMetrics().horizontalAdvance(QLatin1Char(' '));
    return {left, top + 1, fontMetrics().horizontalAdvance(QStringLiteral("[...]")) + 4,
            fontMetrics().height() - 2};
}

QRect TSourceEditor::FoldMarkRect(int line) const {
    const QTextBlock block = document()->findBlockByNumber(line);
    if (!folding_ || !block.isVisible() || !FoldOf(block)) return {};
    return FoldMarkAt(qRound(blockBoundingGeometry(block).translated(contentOffset()).top()));
}

QRect TSourceEditor::CollapsedMarkRect(int line) const {
    const QTextBlock block = document()->findBlockByNumber(line);
    if (!folding_ || !block.isVisible() || !IsCollapsed(line)) return {};
    return CollapsedMarkOf(block, qRound(blockBoundingGeometry(block).translated(contentOffset()).top()));
}

// --- Pointer -------------------------------------------------------------------------------

void TSourceEditor::GutterPressed(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (!folding_ || event->button() != Qt::LeftButton || pos.x() < NumbersWidth()) return;
    int top = 0;
    const QTextBlock block = BlockAt(pos.y(), &top);
    if (block.isValid() && FoldOf(block)) ToggleFold(block.blockNumber());
}

void TSourceEditor::GutterToolTip(QHelpEvent* event) {
    int top = 0;
    const QTextBlock block = BlockAt(event->pos().y(), &top);
    if (folding_ && block.isValid() && IsCollapsed(block.blockNumber()) &&
        FoldMarkAt(top).contains(event->pos()))
        QToolTip::showText(event->globalPos(), HiddenText(block), gutter_);
    else
        QToolTip::hideText();
}

void TSourceEditor::mousePressEvent(QMouseEvent* event) {
    if (folding_ && event->button() == Qt::LeftButton) {
        const QPoint pos = event->position().toPoint();
        int top = 0;
        const QTextBlock block = BlockAt(pos.y(), &top);
        if (block.isValid() && IsCollapsed(block.blockNumber()) &&
            CollapsedMarkOf(block, top).contains(pos)) {
            ToggleFold(block.blockNumber());
            return;
        }
    }
    QPlainTextEdit::mousePressEvent(event);
}

bool TSourceEditor::viewportEvent(QEvent* event) {
    if (folding_ && event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        int top = 0;
        const QTextBlock block = BlockAt(help->pos().y(), &top);
        if (block.isValid() && IsCollapsed(block.blockNumber()) &&
            CollapsedMarkOf(block, top).contains(help->pos()))
            QToolTip::showText(help->globalPos(), HiddenText(block), viewport());
        else
            QToolTip::hideText();
        return true;
    }
    return QPlainTextEdit::viewportEvent(event);
}

// --- Painting ------------------------------------------------------------------------------

void TSourceEditor::paintEvent(QPaintEvent* event) {
    if (indentGuides_) PaintIndentGuides(event->rect());  // behind the text
    QPlainTextEdit::paintEvent(event);
    if (folding_) PaintCollapsedMarks(event->rect());
}

void TSourceEditor::PaintIndentGuides(const QRect& area) {
    QPainter p(viewport());
    p.setPen(QPen(kGuideColour, 1));
    const qreal charWidth = QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' '));
    const qreal left = contentOffset().x() + document()->documentMargin();
    QTextBlock block = firstVisibleBlock();
    qreal top = blockBoundingGeometry(block).translated(contentOffset()).top();
    while (block.isValid() && top <= area.bottom()) {
        const qreal height = blockBoundingRect(block).height();
        if (block.isVisible() && top + height >= area.top()) {
            // A blank line carries on the guides of the line after it.
            QTextBlock source = block;
            for (int look = 0; look < 100 && source.isValid() && IsBlank(source.text()); ++look)
                source = source.next();
            const int indent = source.isValid() ? IndentColumns(source.text()) : 0;
            for (int column = 0; column < indent; column += kTabColumns) {
                const qreal x = std::floor(left + column * charWidth) + 0.5;
                p.drawLine(QLineF(x, top, x, top + height));
            }
        }
        top += height;
        block = block.next();
    }
}

void TSourceEditor::PaintCollapsedMarks(const QRect& area) {
    QPainter p(viewport());
    QTextBlock block = firstVisibleBlock();
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    while (block.isValid() && top <= area.bottom()) {
        const int height = qRound(blockBoundingRect(block).height());
        const TFoldMark* mark = FoldOf(block);
        if (block.isVisible() && mark && mark->Collapsed && top + height >= area.top()) {
            p.setPen(kFoldColour);
            p.drawLine(0, top + height - 1, viewport()->width(), top + height - 1);
            const QRect box = CollapsedMarkOf(block, top);
            p.drawRect(box.adjusted(0, 0, -1, -1));
            p.drawText(box, Qt::AlignCenter, QStringLiteral("[...]"));
        }
        top += height;
        block = block.next();
    }
}

void TSourceEditor::PaintGutter(QPaintEvent* event) {
    QPainter p(gutter_);
    const QPalette& pal = palette();
    p.fillRect(event->rect(), pal.color(QPalette::AlternateBase));
    p.setPen(pal.color(QPalette::Mid));
    p.drawLine(gutter_->width() - 1, event->rect().top(), gutter_->width() - 1, event->rect().bottom());
    p.setFont(font());
    QTextBlock block = firstVisibleBlock();
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    const int current = textCursor().blockNumber();
    const int numbersWidth = NumbersWidth();
    while (block.isValid() && top <= event->rect().bottom()) {
        const int height = qRound(blockBoundingRect(block).height());
        if (block.isVisible() && top + height >= event->rect().top()) {
            p.setPen(pal.color(block.blockNumber() == current ? QPalette::Text : QPalette::PlaceholderText));
            p.drawText(0, top, numbersWidth - 7, fontMetrics().height(), Qt::AlignRight,
                       QString::number(block.blockNumber() + 1));
            if (const TFoldMark* mark = folding_ ? FoldOf(block) : nullptr) {
                const QRect box = FoldMarkAt(top);
                p.fillRect(box, pal.color(QPalette::Base));
                p.setPen(kFoldColour);
                p.drawRect(box.adjusted(0, 0, -1, -1));
                const QPoint c = box.center();
                p.setPen(pal.color(QPalette::Text));
                p.drawLine(box.left() + 2, c.y(), box.right() - 2, c.y());
                if (mark->Collapsed) p.drawLine(c.x(), box.top() + 2, c.x(), box.bottom() - 2);
            }
        }
        top += height;
        block = block.next();
    }
}

}  // namespace kes
