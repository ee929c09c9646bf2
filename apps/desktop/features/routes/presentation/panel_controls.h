#pragma once

#include "features/common/application/use.h"
#include "features/devices/application/active_device.h"
#include "features/playback/application/start_rule.h"
#include "features/routes/application/active_saved_route.h"
#include "route_core/scenario/scenario.h"

#include <QWidget>

#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace ui {
class AppChip;
class InfoNote;
class RemovableChip;
class SectionLabel;
}  // namespace ui

namespace vepra {

class ActiveRoute;
class BusySpinner;
class ClampedText;
class DesktopPlayback;
class DesktopPlayerSettings;
class RouteEditor;

// The buttons that start, pause, resume, stop and repeat a run, with the lines under them: the
// give-back button after a run finished, "Opening Vepra on X…" while an Android phone starts,
// the run's failure in red, and a hint while nothing plays.
class PanelControls : public QWidget {
    Q_OBJECT
public:
    struct Uses {
        Use<ActiveDevice> activeDevice;
        Use<ActiveRoute> activeRoute;
        Use<ActiveSavedRoute> activeSavedRoute;
        Use<DesktopPlayback> desktopPlayback;
        Use<RouteEditor> routeEditor;
    };

    explicit PanelControls(const Uses& uses, QWidget* parent = nullptr);

    void refresh();

    QPushButton* mainButton() const { return main_; }
    QPushButton* stopButton() const { return stop_; }
    QPushButton* giveBackButton() const { return giveBack_; }
    QWidget* openingRow() const { return opening_; }
    QLabel* openingLabel() const { return openingText_; }
    ClampedText* errorText() const { return error_; }
    QLabel* hint() const { return hint_; }
    // Why the start button is off now, by the rule /play starts by too.
    std::optional<StartRefusal> startRefusal() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    enum class Main { start, pause, resume };
    void onMain();

    Uses uses_;
    RouteEditor& editor_;
    QPushButton* main_;
    QPushButton* stop_;
    QPushButton* giveBack_;
    QWidget* opening_;
    BusySpinner* spinner_;
    QLabel* openingText_;
    ClampedText* error_;
    QLabel* hint_;
    Main mode_ = Main::start;
};

// The signal-effect scenarios of the active route, with the menu that adds one at 1:00. In
// iPhone mode (no phone or an iPhone chosen) the menu offers only what an iPhone can show.
class PanelScenarios : public QWidget {
    Q_OBJECT
public:
    struct Uses {
        Use<ActiveDevice> activeDevice;
        Use<DesktopPlayback> desktopPlayback;
        Use<DesktopPlayerSettings> desktopPlayerSettings;
    };

    explicit PanelScenarios(const Uses& uses, QWidget* parent = nullptr);

    void refresh();

    const std::vector<ui::RemovableChip*>& chips() const { return chips_; }
    ui::AppChip* addChip() const { return add_; }
    ui::InfoNote* iphoneNote() const { return note_; }
    // The add menu as a tap opens it; null while the list cannot change.
    QMenu* openMenu();
    // The kinds the menu offers.
    static std::vector<route_core::ScenarioKind> menuKinds(bool iphoneMode);
    // "Jitter 8 m, 30 s · at 01:00".
    static QString chipLabel(const route_core::Scenario& scenario);

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    bool enabled() const;
    bool iphoneMode() const;

    Uses uses_;
    ui::SectionLabel* title_;
    QWidget* row_;
    std::vector<ui::RemovableChip*> chips_;
    ui::AppChip* add_ = nullptr;
    ui::InfoNote* note_;
    // What the chips were built from.
    std::vector<route_core::Scenario> shown_;
    bool shownEnabled_ = false;
    QString shownLanguage_;
};

}  // namespace vepra
