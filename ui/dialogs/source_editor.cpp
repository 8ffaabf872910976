#include "ui/dialogs/source_editor.h"

#include <QElapsedTimer>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "platform/main_loop.h"
#include "ui/control/html_folds.h"
#include "ui/control/html_scan.h"

namespace kes {

namespace {

// Lines longer than this are left plain: colouring a page written on one line would hold
// the window for no one's benefit.
constexpr int kLongestColouredLine = 100000;
// A slice of colouring stops after this long and goes on once the window has had its turn.
constexpr int kColourSliceMs = 8;

QTextCharFormat Format(const QColor& colour, bool bold = false, bool italic = false) {
    QTextCharFormat f;
    f.setForeground(colour);
    if (bold) f.setFontWeight(QFont::Bold);
    f.setFontItalic(italic);
    return f;
}

}  // namespace

// Colours a document as HTML, each line from the state the line before it ended in (kept as the
// line's user state). A change colours its lines, and the lines after them whose starting state
// it changed, a slice at a time: the first slice at once, so typing shows its colours as it
// goes, the rest once the window has had its turn, so a page of megabytes never holds it.
class THtmlColours : public QObject {
public:
    explicit THtmlColours(QTextDocument* document) : QObject(document), document_(*document) {
        formats_[static_cast<int>(THtmlToken::Tag)] = Format(QColor(0x00, 0x00, 0x99), true);
        formats_[static_cast<int>(THtmlToken::Attribute)] = Format(QColor(0x99, 0x33, 0x00));
        formats_[static_cast<int>(THtmlToken::Value)] = Format(QColor(0x00, 0x7A, 0x3D));
        formats_[static_cast<int>(THtmlToken::Comment)] = Format(QColor(0x80, 0x80, 0x80), false, true);
        formats_[static_cast<int>(THtmlToken::Declaration)] = Format(QColor(0x00, 0x66, 0x80));
        formats_[static_cast<int>(THtmlToken::Entity)] = Format(QColor(0x88, 0x00, 0x88));
        slice_.setSingleShot(true);
        connect(&slice_, &QTimer::timeout, this, [this] { Colour(); });
        connect(document, &QTextDocument::contentsChange, this, &THtmlColours::Changed);
        lines_ = document->blockCount();
        if (!document->isEmpty()) {
            from_ = 0;
            to_ = lines_ - 1;
            slice_.start(0);
        }
    }
    bool Pending() const { return from_ >= 0; }

private:
    // Lines [first, last] changed; the lines after them moved by the change in the line count.
    void Changed(int position, int /*removed*/, int added) {
        if (colouring_) return;
        const int lines = document_.blockCount();
        const int moved = lines - lines_;
        lines_ = lines;
        const int first = document_.findBlock(position).blockNumber();
        const QTextBlock end = document_.findBlock(position + added);
        const int last = end.isValid() ? std::max(first, end.blockNumber()) : lines - 1;
        if (from_ < 0) {
            from_ = first;
            to_ = last;
        } else {
            if (first <= to_) to_ += moved;
            from_ = std::min(from_, first);
            to_ = std::max(to_, last);
        }
        from_ = std::clamp(from_, 0, lines - 1);
        to_ = std::clamp(to_, from_, lines - 1);
        Colour();
    }

    void Colour() {
        slice_.stop();
        if (from_ < 0) return;
        QElapsedTimer clock;
        clock.start();
        QTextBlock block = document_.findBlockByNumber(from_);
        const QTextBlock before = block.previous();
        THtmlScanState state = before.isValid() ? std::max(before.userState(), 0) : 0;
        int dirtyFrom = -1;
        int dirtyTo = -1;
        int line = from_;
        for (; block.isValid(); block = block.next(), ++line) {
            if (line > from_ && line % 64 == 0 && clock.elapsed() >= kColourSliceMs) break;
            const THtmlScanState was = block.userState();
            const QString text = block.text();
            QList<QTextLayout::FormatRange> ranges;
            if (text.size() <= kLongestColouredLine) {
                const std::u16string_view view(reinterpret_cast<const char16_t*>(text.utf16()),
                                               static_cast<std::size_t>(text.size()));
                for (const THtmlSpan& s : ScanHtmlLine(view, state))
                    ranges.append({s.Start, s.Length, formats_[static_cast<int>(s.Kind)]});
            }
            QTextLayout* layout = block.layout();
            if (layout && layout->formats() != ranges) {
                layout->setFormats(ranges);
                if (dirtyFrom < 0) dirtyFrom = block.position();
                dirtyTo = block.position() + block.length();
            }
            block.setUserState(state);
            if (line >= to_ && state == was) {
                block = {};
                break;
            }
        }
        if (block.isValid()) {
            from_ = line;  // the rest after the window's turn
            slice_.start(0);
        } else {
            from_ = to_ = -1;
        }
        if (dirtyFrom >= 0) {
            colouring_ = true;
            document_.markContentsDirty(dirtyFrom, dirtyTo - dirtyFrom);
            colouring_ = false;
        }
    }

    QTextDocument& document_;
    QTextCharFormat formats_[6];
    QTimer slice_;
    int lines_ = 0;
    int from_ = -1;  // the first line still to colour, -1 when all are
    int to_ = -1;    // lines up to here are coloured whatever state they start in
    bool colouring_ = false;
};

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

// The fold mark's box, and the room the gutter gives it.
constexpr int kFoldMark = 11;
constexpr int kFoldRoom = kFoldMark + 6;
// A text being loaded shows this many lines at a time, as many times as fit in a slice.
constexpr int kLoadLines = 100;
constexpr int kLoadSliceMs = 20;
// The fold marks go on the lines this long at a time.
constexpr int kMarkSliceMs = 10;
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
    : QPlainTextEdit(parent),
      gutter_(new TLineNumberArea(this)),
      loadSlice_(new QTimer(this)),
      markSlice_(new QTimer(this)),
      foldPause_(new QTimer(this)) {
    auto* text = new QTextDocument(this);
    text->setDocumentLayout(new TSourceLayout(text));
    setDocument(text);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setLineWrapMode(QPlainTextEdit::NoWrap);
    UpdateTabStop();
    markSlice_->setSingleShot(true);
    connect(markSlice_, &QTimer::timeout, this, &TSourceEditor::MarkSlice);
    loadSlice_->setSingleShot(true);
    connect(loadSlice_, &QTimer::timeout, this, &TSourceEditor::LoadSlice);
    foldPause_->setSingleShot(true);
    connect(foldPause_, &QTimer::timeout, this, &TSourceEditor::ScanFolds);
    connect(document(), &QTextDocument::contentsChange, this, &TSourceEditor::TextChanged);
    connect(this, &QPlainTextEdit::blockCountChanged, this, &TSourceEditor::UpdateGutterWidth);
    connect(this, &QPlainTextEdit::updateRequest, this, &TSourceEditor::UpdateGutter);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &TSourceEditor::CursorMoved);
    UpdateGutterWidth();
}

void TSourceEditor::LoadText(const QString& text) {
    loadSlice_->stop();
    if (!loading_) readOnlyBeforeLoad_ = isReadOnly();
    loading_ = true;
    setReadOnly(true);
    document()->setUndoRedoEnabled(false);
    setPlainText(QString());
    loadText_ = text;
    loadAt_ = 0;
    LoadSlice();
}

void TSourceEditor::LoadSlice() {
    QElapsedTimer clock;
    clock.start();
    QTextCursor end(document());
    while (loadAt_ < loadText_.size() && clock.elapsed() < kLoadSliceMs) {
        qsizetype to = loadAt_;
        for (int lines = 0; lines < kLoadLines && to < loadText_.size(); ++lines) {
            to = loadText_.indexOf(u'\n', to);
            to = to < 0 ? loadText_.size() : to + 1;
        }
        end.movePosition(QTextCursor::End);
        end.insertText(QStringView(loadText_).mid(loadAt_, to - loadAt_).toString());
        loadAt_ = to;
    }
    if (loadAt_ < loadText_.size()) {
        loadSlice_->start(0);
        return;
    }
    const QString loaded = std::exchange(loadText_, QString());
    loadAt_ = 0;
    loading_ = false;
    document()->setUndoRedoEnabled(true);
    setReadOnly(readOnlyBeforeLoad_);
    if (folding_) ScanFoldsOf(loaded);
}

void TSourceEditor::HighlightHtml() {
    if (!colours_) colours_ = new THtmlColours(document());
}

bool TSourceEditor::ColoursPending() const {
    return colours_ && colours_->Pending();
}

void TSourceEditor::SetFolding(bool on) {
    if (on == folding_) return;
    if (!on) {
        foldPause_->stop();
        foldWork_.Cancel();
        markSlice_->stop();
        marking_.clear();
        foldsStale_ = false;
        pendingToggle_ = -1;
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
    markSlice_->stop();
    marking_.clear();
    if (loading_) return;  // found once the whole text shows
    foldWork_.Cancel();    // it reads the text as it was
    // A new page or a paste shows its marks as soon as they are found; typing, a character at a
    // time, waits for a pause.
    foldPause_->start(added > 1 ? 0 : kFoldScanDelayMs);
}

void TSourceEditor::ScanFolds() {
    ScanFoldsOf(QString());
}

void TSourceEditor::ScanFoldsOf(const QString& loaded) {
    foldPause_->stop();
    if (loading_) return;  // once the whole text shows
    foldWork_.Cancel();
    marking_.clear();
    foldsStale_ = false;
    if (!folding_) return;
    // The text as loaded, or one copy of it on the window thread (a plain pass over it); the
    // reading of its tags, which on a large or broken page takes a good part of a second, on a
    // worker.
    const QString text = loaded.isNull() ? document()->toPlainText() : loaded;
    if (!MainLoop::hasInstance()) {  // no way back from a worker (a bare tool): here
        SetFoldMarks(FindHtmlFolds(text.toStdString()));
        return;
    }
    auto folds = std::make_shared<std::vector<THtmlFold>>();
    foldWork_.Run(
        [text, folds](const std::atomic<bool>& stop) { *folds = FindHtmlFolds(text.toStdString(), &stop); },
        [this, folds](const std::string&) { SetFoldMarks(*folds); });
}

// Puts the marks on the lines the folds begin on (the text is as it was when they were looked
// for: a change since drops them), a slice of lines at a time, then carries out a click that
// waited for them.
void TSourceEditor::SetFoldMarks(const std::vector<THtmlFold>& folds) {
    marking_ = folds;
    markFold_ = 0;
    markLine_ = 0;
    markBlock_ = document()->begin();
    MarkSlice();
}

void TSourceEditor::MarkSlice() {
    QElapsedTimer clock;
    clock.start();
    auto fold = marking_.cbegin() + static_cast<std::ptrdiff_t>(markFold_);
    QTextBlock b = markBlock_;
    for (; b.isValid(); b = b.next(), ++markLine_) {
        if (markLine_ % 1024 == 0 && clock.elapsed() >= kMarkSliceMs) break;
        TFoldMark* mark = FoldOf(b);
        if (fold != marking_.cend() && fold->FirstLine == markLine_) {
            if (!mark) b.setUserData(mark = new TFoldMark);
            mark->Lines = fold->LastLine - fold->FirstLine;
            ++fold;
        } else if (mark) {
            b.setUserData(nullptr);
        }
    }
    markFold_ = static_cast<std::size_t>(fold - marking_.cbegin());
    markBlock_ = b;
    if (b.isValid()) {
        markSlice_->start(0);
        return;
    }
    marking_.clear();
    ApplyFolds();
    gutter_->update();
    const int toggle = std::exchange(pendingToggle_, -1);
    if (toggle >= 0) ToggleFold(toggle);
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
    if (FoldsPending()) {
        // The marks may stand on other lines than their folds now: the click waits for them.
        pendingToggle_ = line;
        if (foldsStale_) ScanFolds();
        return;
    }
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
