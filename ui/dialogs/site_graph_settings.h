#pragma once
// The graph window's non-modal settings dialog. Every change is written to the settings at once
// and reported, so the graph is laid out again while the dialog stays open.
//  - Stored values outside the controls' ranges are shown clamped, but only a value the user
//    changes is written back.
//  - Cancel (and Esc) put back the values the dialog was opened with and report each one that
//    changes, so the graph returns to how it was.
#include <QDialog>
#include <functional>

#include "foundation/config.h"

class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;

namespace kes {

enum TGraphSettingsValue { gsvLevelSpacing, gsvNodeSpacing, gsvExpandToLevel, gsvTextDepth, gsvGraphMode };
using TGraphSettingsEvent = std::function<void(TGraphSettingsValue)>;

// The dialog's ranges; the graph window uses the same clamps.
struct TGraphSettingRanges {
    static constexpr int SpacingMin = 1, SpacingMax = 10;
    static constexpr int LevelMin = 1, LevelMax = 50;
    static int ClampSpacing(int v) { return v < SpacingMin ? SpacingMin : v > SpacingMax ? SpacingMax : v; }
    static int ClampLevel(int v) { return v < LevelMin ? LevelMin : v > LevelMax ? LevelMax : v; }
};

class TGraphSettings : public QDialog {
    Q_OBJECT
public:
    TGraphSettings(TConfig& config, QWidget* parent = nullptr);

    TGraphSettingsEvent OnChange;

    QComboBox* cbMode;
    QSlider* trbLevelSpacing;
    QSlider* trbNodeSpacing;
    QSpinBox* spinExpandToLevel;
    QSpinBox* spinTextDisplayDepth;
    QPushButton* btnOk;
    QPushButton* btnCancel;

    // Loads the controls from the settings and remembers them for Cancel.
    void LoadFromSettings();

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    QGridLayout* BuildControls();
    QHBoxLayout* BuildButtons();
    void ConnectControls();
    void Changed(TGraphSettingsValue what);

    struct TValues {
        int LevelSpacing, NodeSpacing, ExpandToLevel, TextDepth;
        TGraphMode Mode;
    };
    TValues Current() const;
    void Apply(const TValues& v);

    TConfig& config_;
    bool canUpdate_ = false;
    TValues opened_{};
};

}  // namespace kes
