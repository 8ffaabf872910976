/*
 * Fills a small dialog with a combo box of languages, a flag beside each name, above OK and Cancel
 * buttons. The constructor registers the flag resource first, because FlagIcon reads the pictures
 * from it while the rows are being added. Row 0 stands for the system language and the rows after
 * it follow the language list in order. Language and SetLanguage translate between the current row
 * number and a language value through a pair of helpers, so both depend on that order staying as
 * built here.
 */
#include "ui/dialogs/language_select_form.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include "foundation/language.h"
#include "ui/control/small_dialogs.h"
#include "ui/qt/lang_qt.h"

// The flag pictures are compiled into this library; a static library registers them on request.
static void InitLanguageFlags() {
    // The macro declares a function in the scope where it is used, so this wrapper stays outside
    // namespace kes; inside it, the name would not link.
    Q_INIT_RESOURCE(language_flags);
}

namespace kes {

namespace {

constexpr QSize kFlagSize(18, 12);
constexpr int kRowHeight = 20;
constexpr int kFlagLeft = 4;
constexpr int kTextGap = 12;  // from the picture's width to the text

// A flag picture drawn from its SVG at the screen's scale; null when there is none.
QIcon FlagIcon(const std::string& name) {
    if (name.empty()) return {};
    QSvgRenderer svg(QString(":/flags/%1.svg").arg(QString::fromStdString(name)));
    if (!svg.isValid()) return {};
    QIcon icon;
    // Two pixmaps go into the icon, 18 x 12 and 36 x 24 pixels.
    for (const qreal scale : {1.0, 2.0}) {
        QPixmap pm(kFlagSize * scale);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        svg.render(&p);
        p.end();
        // Set only after drawing: the SVG has filled all 36 x 24 pixels, and the pixmap still
        // counts as 18 x 12 units on a screen of scale 2.
        pm.setDevicePixelRatio(scale);
        icon.addPixmap(pm);
    }
    return icon;
}

// Rows 20 pixels high: the flag 4 pixels from the left, the text after it, both centred.
class TFlagRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width() + kTextGap, kRowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
        // The style draws only the row's background and selection; the flag and the text are
        // placed by hand below, at fixed distances.
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, opt.widget);
        const QRect r = opt.rect;
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        if (!icon.isNull())
            icon.paint(painter,
                       QRect(QPoint(r.left() + kFlagLeft, r.top() + (r.height() - kFlagSize.height()) / 2),
                             kFlagSize));
        const bool selected = opt.state & QStyle::State_Selected;
        painter->save();
        // The Normal colour group is asked for in every state, so the text keeps its active colour
        // when the view loses the focus.
        painter->setPen(
            opt.palette.color(QPalette::Normal, selected ? QPalette::HighlightedText : QPalette::Text));
        painter->setFont(opt.font);
        // The text starts 18 + 12 = 30 pixels from the left and the flag ends at 4 + 18 = 22,
        // which leaves 8 pixels between them. A row without a flag keeps the same start, so the
        // names line up.
        const QRect text(r.left() + kFlagSize.width() + kTextGap, r.top(),
                         r.width() - kFlagSize.width() - kTextGap, r.height());
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                          opt.fontMetrics.elidedText(opt.text, Qt::ElideRight, text.width()));
        painter->restore();
    }
};

}  // namespace

TFormLanguageSelect::TFormLanguageSelect(const TLanguageList& languages, QWidget* parent)
    : QDialog(parent), languages_(languages) {
    InitLanguageFlags();
    setObjectName("FormLanguageSelect");
    setWindowTitle(LangText("Language selection"));
    resize(362, 114);

    auto* label = new QLabel(LangText("Language:"), this);
    label->setObjectName("lblLanguage");
    cbLanguage = new QComboBox(this);
    cbLanguage->setObjectName("cbLanguage");
    cbLanguage->setIconSize(kFlagSize);
    cbLanguage->setItemDelegate(new TFlagRowDelegate(cbLanguage));
    cbLanguage->addItem(FlagIcon(LanguageFlagName(languages_, 0)), LangText("System language"));
    for (std::size_t i = 0; i < languages_.Count(); ++i) {
        // Item i of the list is entry i + 1, as entry 0 is taken: three languages make four rows,
        // 0 to 3.
        const int entry = static_cast<int>(i) + 1;
        cbLanguage->addItem(FlagIcon(LanguageFlagName(languages_, entry)),
                            LangText(languages_.GetItem(static_cast<std::ptrdiff_t>(i))->Name));
    }
    cbLanguage->setCurrentIndex(0);

    btnOK = new QPushButton(LangText("OK"), this);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    btnCancel = new QPushButton(LangText("Cancel"), this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setAutoDefault(false);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(cbLanguage, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(row);
    lay->addStretch(1);
    lay->addLayout(buttons);
}

std::string TFormLanguageSelect::Language() const {
    return LanguageOfEntry(languages_, cbLanguage->currentIndex());
}

void TFormLanguageSelect::SetLanguage(std::string_view value) {
    cbLanguage->setCurrentIndex(LanguageEntryForValue(languages_, value));
}

}  // namespace kes
