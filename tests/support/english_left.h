#pragma once
// For translation tests: every caption a window shows (actions, menus, buttons, labels, tab
// titles, column titles, placeholders, hints, group titles, the captions of its statistics
// trees) and which of them are still English after a switch to another language.
//
// A text counts as translated when it has a Cyrillic letter, has no Latin letter at all, looks
// like data (an address, a host, a file name), or is a text the Russian language file itself
// gives in Latin letters (names such as "URL", "PageRank", "HTML").
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTabBar>
#include <QTextDocumentFragment>
#include <QWidget>
#include <string>

namespace kes::test {

struct TShownText {
    QString where;
    QString text;
};

// The values of a language file, and the Latin words its translated texts use.
inline QSet<QString> LatinTextsOf(const QString& lngFile) {
    QSet<QString> out;
    QFile f(lngFile);
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QString& line : QString::fromUtf8(f.readAll()).split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (line.startsWith(';') || line.startsWith('[') || eq < 0) continue;
        const QString v = line.mid(eq + 1).trimmed();
        if (v.isEmpty()) continue;
        out.insert(v);
        // A Latin word the language itself writes in its texts ("PageRank", "Title").
        static const QRegularExpression word(QStringLiteral("[A-Za-z][A-Za-z0-9-]*"));
        static const QRegularExpression cyr(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
        if (v.contains(cyr))
            for (auto it = word.globalMatch(v); it.hasNext();) out.insert(it.next().captured());
    }
    return out;
}

inline QString PlainCaption(QString s) {
    if (s.contains('<')) s = QTextDocumentFragment::fromHtml(s).toPlainText();
    s.remove('&');
    s = s.trimmed();
    // Counts, dots and colons around a caption are no words.
    static const QRegularExpression tail(QStringLiteral(R"((?:\s*\(\d+\)|\s*[:.…]+)$)"));
    for (int i = 0; i < 3; ++i) s.remove(tail);
    return s.trimmed();
}

inline bool LooksTranslated(const QString& raw, const QSet<QString>& latinOk) {
    const QString s = PlainCaption(raw);
    static const QRegularExpression cyr(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
    static const QRegularExpression latinWord(QStringLiteral("[A-Za-z]{2,}"));
    static const QRegularExpression data(QStringLiteral(R"(^(\S+://\S*|[\w.-]+\.[a-z]{2,}(:\d+)?(/\S*)?)$)"));
    static const QRegularExpression mime(QStringLiteral(R"(^[a-z]+/[\w.+-]+$)"));
    if (s.isEmpty() || s.contains(cyr) || !s.contains(latinWord) || s.contains(data) || s.contains(mime))
        return true;
    if (latinOk.contains(s)) return true;
    // Every Latin word is one the language file keeps in Latin ("H1", "URL", "PageRank").
    static const QRegularExpression words(QStringLiteral("[A-Za-z][A-Za-z0-9-]*"));
    for (auto it = words.globalMatch(s); it.hasNext();) {
        const QString w = it.next().captured();
        if (w.size() >= 2 && !latinOk.contains(w)) return false;
    }
    return true;
}

inline QString WhereOf(const QObject* o) {
    QString path;
    for (; o; o = o->parent())
        if (!o->objectName().isEmpty()) path = o->objectName() + (path.isEmpty() ? "" : "/" + path);
    return path;
}

// The captions a window and its children show. Data views give their column titles, and the
// named statistics trees also their first column.
inline std::vector<TShownText> ShownTexts(QWidget& root, const QStringList& captionTrees = {}) {
    std::vector<TShownText> out;
    auto add = [&](const QObject* o, const QString& what, const QString& text) {
        if (!text.trimmed().isEmpty()) out.push_back({WhereOf(o) + " " + what, text});
    };
    QList<QObject*> objects = root.findChildren<QObject*>();
    objects.prepend(&root);
    for (QObject* o : objects) {
        // A window not on show sets its texts when it opens.
        if (auto* w = qobject_cast<QWidget*>(o); w && w->window() != &root && !w->window()->isVisible())
            continue;
        if (auto* a = qobject_cast<QAction*>(o)) {
            if (a->isSeparator()) continue;
            add(a, "text", a->text());
            if (a->toolTip() != a->text().remove('&')) add(a, "hint", a->toolTip());
        } else if (auto* m = qobject_cast<QMenu*>(o)) {
            add(m, "title", m->title());
        } else if (auto* b = qobject_cast<QAbstractButton*>(o)) {
            add(b, "text", b->text());
            add(b, "hint", b->toolTip());
        } else if (auto* l = qobject_cast<QLabel*>(o)) {
            add(l, "text", l->text());
            add(l, "hint", l->toolTip());
        } else if (auto* e = qobject_cast<QLineEdit*>(o)) {
            add(e, "placeholder", e->placeholderText());
            add(e, "hint", e->toolTip());
        } else if (auto* g = qobject_cast<QGroupBox*>(o)) {
            add(g, "title", g->title());
        } else if (auto* t = qobject_cast<QTabBar*>(o)) {
            for (int i = 0; i < t->count(); ++i) {
                add(t, QString("tab %1").arg(i), t->tabText(i));
                add(t, QString("tab hint %1").arg(i), t->tabToolTip(i));
            }
        } else if (auto* v = qobject_cast<QAbstractItemView*>(o)) {
            QAbstractItemModel* model = v->model();
            if (!model) continue;
            for (int c = 0; c < model->columnCount(); ++c)
                add(v, QString("column %1").arg(c), model->headerData(c, Qt::Horizontal).toString());
            if (captionTrees.contains(v->objectName())) {
                std::vector<QModelIndex> todo = {QModelIndex()};
                while (!todo.empty()) {
                    const QModelIndex parent = todo.back();
                    todo.pop_back();
                    for (int r = 0; r < model->rowCount(parent); ++r) {
                        const QModelIndex i = model->index(r, 0, parent);
                        add(v, "row", i.data().toString());
                        todo.push_back(i);
                    }
                }
            }
        } else if (auto* w = qobject_cast<QWidget*>(o); w && w->isWindow()) {
            add(w, "window title", w->windowTitle());
        }
    }
    return out;
}

inline QStringList EnglishLeft(QWidget& root, const QSet<QString>& latinOk,
                               const QStringList& captionTrees = {}) {
    QStringList left;
    for (const auto& t : ShownTexts(root, captionTrees))
        if (!LooksTranslated(t.text, latinOk)) left << t.where + ": \"" + t.text + "\"";
    return left;
}

}  // namespace kes::test
