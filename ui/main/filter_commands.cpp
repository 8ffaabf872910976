#include "ui/main/filter_commands.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include "foundation/lang_msg.h"
#include "foundation/locked_object.h"
#include "model/field_ids.h"
#include "model/filter_rules.h"
#include "model/page_field.h"
#include "reports/custom_report.h"
#include "ui/control/content_search_file.h"
#include "ui/control/tab_columns.h"
#include "ui/dialogs/filter_builder_form.h"
#include "ui/main/flow_layout.h"
#include "ui/main/grid_link.h"
#include "ui/main/pages_grid.h"
#include "ui/main/projects_panel.h"
#include "ui/main/result_tabs_view.h"
#include "ui/main/view_filter_host.h"
#include "ui/main/window_host.h"
#include "ui/main/window_translation.h"
#include "ui/qt/lang_qt.h"

namespace kes {

namespace {

// Typing pauses this long before the view is filtered again.
constexpr int kQuickFilterDelayMs = 300;

struct TDupItem {
    const char* name;
    const char* caption;
    int tag;
};
constexpr TDupItem kDupItems[] = {
    {"miDupAll", "All", 0},     {"miDupHTML", "HTML", 1},
    {"miDupTitle", "Title", 2}, {"miDupDescription", "Description", 3},
    {"miDupH1", "H1", 5},
};

class TFilterCommands : public QObject {
public:
    explicit TFilterCommands(IWindowHost& w) : QObject(&w.Window()), w_(w), host_(ViewFilterHost(w)) {
        setObjectName("FilterCommands");
    }
    void Build();

private:
    TMainController& C() { return w_.Controller(); }
    bool HasProject() { return C().CurrentProject() != nullptr; }
    // The result tab on show, by its ID (the builder keeps its rules per tab).
    int ActiveTab() { return w_.ResultTabs().ActiveTab(); }
    const TPageFieldList* Fields();

    void ApplyQuickFilter(const QString& text);
    void QuickBoxToggled(bool on);
    void AdjustFilter();
    void AdjustReportFilter();
    // The custom report tab shows a report's own rows (not pages).
    bool ReportTabShown() {
        return w_.ResultTabs().StateFacts().activeTab == tabCustomFilters &&
               !ReportRowsArePages(C().CustomReport().Mode);
    }
    void ContentSearch();
    void ClearFilter();
    void AdvancedToggled(bool on);
    // refilter: false when a project just became current (its pages are still to be loaded).
    void ResetPagesMode(bool refilter = true);
    void DupClicked(QAction* item);
    void SetChecked(QCheckBox* box, bool on);

    IWindowHost& w_;
    TViewFilterHost& host_;
    QLineEdit* edit_ = nullptr;
    QCheckBox* quickBox_ = nullptr;
    QCheckBox* advancedBox_ = nullptr;
    QTimer* debounce_ = nullptr;
};

const TPageFieldList* TFilterCommands::Fields() {
    return host_.Columns();
}

void TFilterCommands::Build() {
    const TWindowWidgets& widgets = w_.Widgets();
    edit_ = widgets.edQFilter;
    quickBox_ = widgets.chkQFilter;
    advancedBox_ = widgets.chkFilter;
    debounce_ = new QTimer(this);
    debounce_->setSingleShot(true);
    debounce_->setInterval(kQuickFilterDelayMs);
    if (edit_) {
        edit_->setPlaceholderText(LangText("Quick search in the columns shown"));
        connect(debounce_, &QTimer::timeout, this, [this] { ApplyQuickFilter(edit_->text()); });
        connect(edit_, &QLineEdit::textEdited, this, [this](const QString& t) {
            // Emptied (the clear button included): the rows come back at once.
            if (t.isEmpty()) {
                debounce_->stop();
                ApplyQuickFilter({});
            } else {
                debounce_->start();
            }
        });
        connect(edit_, &QLineEdit::returnPressed, this, [this] {
            debounce_->stop();
            ApplyQuickFilter(edit_->text());
        });
        // The search button at the box's left applies the text as Enter does; the clear button
        // at its right empties it.
        auto* search = edit_->addAction(QIcon::fromTheme("edit-find", QApplication::style()->standardIcon(
                                                                          QStyle::SP_FileDialogContentsView)),
                                        QLineEdit::LeadingPosition);
        search->setObjectName("edQFilterLeftButton");
        SetLangKey(search, "Apply the quick filter", TLangSlot::TextAndHint);
        search->setText(LangText("Apply the quick filter"));
        search->setToolTip(LangText("Apply the quick filter"));
        connect(search, &QAction::triggered, this, [this] {
            debounce_->stop();
            ApplyQuickFilter(edit_->text());
        });
    }
    if (quickBox_) connect(quickBox_, &QCheckBox::clicked, this, &TFilterCommands::QuickBoxToggled);
    if (advancedBox_) connect(advancedBox_, &QCheckBox::clicked, this, &TFilterCommands::AdvancedToggled);
    connect(widgets.btnAdjustFilter, &QToolButton::clicked, this, &TFilterCommands::AdjustFilter);
    connect(widgets.btnClearFilter, &QToolButton::clicked, this, &TFilterCommands::ClearFilter);
    // The words the next crawl looks for in page text; its pages fill the Custom Search tab. The
    // rules of the last run come back with the program.
    LoadContentSearchRules(ContentSearchRulesFile(), CustomSearchRules());
    w_.OnCommand("ActionCustomSearch", this, [this] { ContentSearch(); });
    connect(widgets.btnContentSearch, &QToolButton::clicked, this, &TFilterCommands::ContentSearch);

    // The duplicate modes: a menu of five radio items, on the filter panel and the page menu.
    auto* dups = new QMenu(LangText("Duplicates"), &w_.Window());
    dups->setObjectName("miDuplicates");
    w_.Parts().miDuplicates = dups;
    SetLangKey(dups, "Duplicates");
    auto* group = new QActionGroup(dups);
    group->setExclusive(true);
    for (const auto& d : kDupItems) {
        QAction* a = dups->addAction(LangText(d.caption));
        a->setObjectName(QString::fromLatin1(d.name));
        SetLangKey(a, d.caption);
        a->setCheckable(true);
        a->setData(d.tag);
        a->setChecked(d.tag == 0);
        group->addAction(a);
    }
    connect(group, &QActionGroup::triggered, this, &TFilterCommands::DupClicked);
    if (QWidget* panel = widgets.pnlFilter; panel->layout()) {
        auto* btn = new QToolButton(panel);
        btn->setObjectName("btnDuplicates");
        SetLangKey(btn, "Duplicates", TLangSlot::TextAndHint);
        btn->setText(LangText("Duplicates"));
        btn->setToolTip(LangText("Duplicates"));
        btn->setMenu(dups);
        btn->setPopupMode(QToolButton::InstantPopup);
        btn->setToolButtonStyle(Qt::ToolButtonTextOnly);
        auto* layout = dynamic_cast<TFlowLayout*>(panel->layout());
        const int at = layout ? layout->indexOf(widgets.btnClearFilter) : -1;
        if (layout && at >= 0)
            layout->insertWidget(at + 1, btn);
        else
            panel->layout()->addWidget(btn);
    }
    // The projects panel's search box, when it has one: Enter shows the matching projects, an
    // empty box all of them.
    if (QLineEdit* search = widgets.ProjectsPanel->SearchBox()) {
        auto apply = [this, search] {
            const std::string text = search->text().trimmed().toStdString();
            if (text.empty())
                C().Projects().ClearFiltered();
            else
                C().Projects().Filter(text);
            w_.ProjectsChanged();
        };
        connect(search, &QLineEdit::returnPressed, this, apply);
        connect(search, &QLineEdit::textEdited, this, [apply](const QString& t) {
            if (t.isEmpty()) apply();
        });
    }
    w_.AddStateFacts([this](TMainWindowState& s) {
        if (TPagesGrid* g = host_.PagesGrid()) s.pagesMode = g->Model().PagesMode();
        s.pageStoreUserRules = host_.Filters().PageRulesActive();
        s.customReportUserRules = host_.Filters().ReportRulesActive();
    });
    w_.AddProjectHook([this] { ResetPagesMode(false); });
    connect(&host_, &TViewFilterHost::ViewRefiltered, this, [this] { w_.StateChanged(); });
}

void TFilterCommands::SetChecked(QCheckBox* box, bool on) {
    if (!box) return;
    const QSignalBlocker block(box);
    box->setChecked(on);
}

void TFilterCommands::ApplyQuickFilter(const QString& text) {
    if (!host_.Filters().ApplyQuickFilter(HasProject(), text.toStdString())) return;
    // A text given while the box is unticked ticks it; the same text applies, once.
    if (host_.Filters().QuickActive()) SetChecked(quickBox_, true);
    host_.RefilterPages();
    host_.RefilterReport();
    w_.StateChanged();
}

void TFilterCommands::QuickBoxToggled(bool on) {
    debounce_->stop();
    ApplyQuickFilter(on && edit_ ? edit_->text() : QString());
}

void TFilterCommands::AdjustFilter() {
    if (!HasProject()) return;
    if (ReportTabShown()) {
        host_.Filters().PrepareBuilder(ActiveTab());
        AdjustReportFilter();
        host_.Filters().BuilderShown(ActiveTab());
        return;
    }
    const TPageFieldList* fields = Fields();
    if (!fields) return;
    TViewFilters& f = host_.Filters();
    // Rules built on another tab do not follow the user here.
    f.PrepareBuilder(ActiveTab());
    TFormFilterBuilder builder(&w_.Window());
    builder.setObjectName("FormFilterBuilder");
    builder.SetBuilderMode(bmFields);
    builder.SetFieldList(fields);
    // The index state can be asked for where it is shown.
    builder.SetAddIndexingField(ActiveTab() == tabIndexing);
    builder.SetFilterRules(f.PageRules());
    if (builder.exec() == QDialog::Accepted) {
        ResetPagesMode();
        SetChecked(advancedBox_, true);
        f.SetUserRules(false, builder.FilterRules());
        host_.RefilterPages();
    }
    f.BuilderShown(ActiveTab());
    w_.StateChanged();
}

void TFilterCommands::AdjustReportFilter() {
    // The report's own columns; its rules are kept apart from the pages' rules.
    if (C().CustomReport().Mode == cstNone) return;
    TPageFieldList fields;
    const std::vector<std::int32_t> ids = GetCustomReportFieldIDs(C().CustomReport().Mode);
    fields.Add(std::span<const TFieldID>(ids.data(), ids.size()));
    fields.Update();
    TViewFilters& f = host_.Filters();
    TFormFilterBuilder builder(&w_.Window());
    builder.setObjectName("FormFilterBuilder");
    builder.SetBuilderMode(bmCustomReport);
    builder.SetFieldList(&fields);
    builder.SetAddIndexingField(false);
    builder.SetFilterRules(f.ReportRules());
    if (builder.exec() == QDialog::Accepted) {
        SetChecked(advancedBox_, true);
        f.SetUserRules(true, builder.FilterRules());
        host_.RefilterReport();
    }
    w_.StateChanged();
}

void TFilterCommands::ContentSearch() {
    TFormFilterBuilder builder(&w_.Window());
    builder.setObjectName("FormFilterBuilder");
    builder.SetBuilderMode(bmCustomSearch);
    builder.SetFieldList(nullptr);
    builder.SetFilterRules(CustomSearchRules());
    // A crawl compiles its own copy when it starts, so the rules may change at any time.
    if (builder.exec() == QDialog::Accepted) {
        CustomSearchRules().Assign(builder.FilterRules());
        if (!SaveContentSearchRules(ContentSearchRulesFile(), CustomSearchRules()))
            w_.Controller().LogMessage(Lvl_Error, GetLangMsg("nameContentSearch"),
                                       GetLangMsg("The content-search rules could not be saved"));
    }
    host_.Filters().BuilderShown(ActiveTab());
    w_.StateChanged();
}

void TFilterCommands::ClearFilter() {
    host_.Filters().ClearUserRules();
    SetChecked(advancedBox_, false);
    host_.RefilterPages();
    host_.RefilterReport();
    w_.StateChanged();
}

void TFilterCommands::AdvancedToggled(bool on) {
    ResetPagesMode();
    // Ticked again by hand: the rules last built for the shown rows apply once more.
    const bool report = ReportTabShown();
    TFilterRules& last = report ? host_.Filters().ReportRules() : host_.Filters().PageRules();
    if (on && last.Count() > 0) {
        host_.Filters().SetUserRules(report, last);
        SetChecked(advancedBox_, true);
    }
    host_.RefilterPages();
    host_.RefilterReport();
    w_.StateChanged();
}

void TFilterCommands::ResetPagesMode(bool refilter) {
    debounce_->stop();
    host_.Filters().ResetStages();
    // The boxes show what applies: neither stage does now.
    SetChecked(quickBox_, false);
    SetChecked(advancedBox_, false);
    // Cleared, the box tells its followers (the Analytics rows); typing is what applies it.
    if (edit_) edit_->clear();
    if (TPagesGrid* g = host_.PagesGrid()) g->Model().SetPagesMode(pmDefault);
    host_.RefilterReport();
    if (refilter && C().WorkingStatus() != wsLoadingDB)
        host_.RefilterPages();
    else
        host_.ApplyRules();
    w_.StateChanged();
}

void TFilterCommands::DupClicked(QAction* item) {
    if (!item) return;
    host_.Filters().DropPageQuickStage();
    SetChecked(quickBox_, false);
    item->setChecked(true);
    // The duplicates tab takes the kind as its page set and columns.
    host_.ApplyRules();
    ShowResultTab(w_, tabDuplicates, cmDefault, DupModeOfTag(item->data().toInt()));
    w_.StateChanged();
}

}  // namespace

void InstallFilterCommands(IWindowHost& w) {
    (new TFilterCommands(w))->Build();
}

}  // namespace kes
