#pragma once

#include "features/common/application/use.h"
#include "features/detour/presentation/detour_uses.h"
#include "features/devices/application/active_device.h"
#include "features/editing/presentation/editing_uses.h"
#include "features/playback/domain/desktop_playback_state.h"
#include "features/routes/application/active_saved_route.h"
#include "route_core/library/saved_route.h"
#include "ui/widgets/card_frame.h"

#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace ui {
class AppChip;
class ReadoutGrid;
class RouteProgress;
class SectionLabel;
class SegmentedControl;
}  // namespace ui

namespace vepra {

class ActiveRoute;
class ClampedText;
class DesktopPlayback;
class DesktopPlayerSettings;
class Devices;
class ExportMenuButton;
class PanelControls;
class PanelScenarios;
class PickerField;
class EditRouteButton;
class RouteEditor;
class RouteExporter;
class SelectedDevice;

// The speed presets and the repeat mode of the active route. A custom speed selects no chip.
class PanelSettings : public QWidget {
    Q_OBJECT
public:
    explicit PanelSettings(DesktopPlayerSettings& settings, QWidget* parent = nullptr);

    // Chips and the repeat control react only while enabled.
    void setSettingsEnabled(bool enabled);
    void refresh();

    const std::vector<ui::AppChip*>& speedChips() const { return chips_; }
    ui::SegmentedControl* repeatControl() const { return repeat_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void build();

    DesktopPlayerSettings& settings_;
    QVBoxLayout* column_;
    ui::SectionLabel* speedLabel_ = nullptr;
    ui::SectionLabel* repeatLabel_ = nullptr;
    QWidget* chipRow_ = nullptr;
    std::vector<ui::AppChip*> chips_;
    ui::SegmentedControl* repeat_ = nullptr;
    bool enabled_ = true;
};

// The progress of the run and the position's latitude, longitude and bearing; nothing without
// a timeline and a sample.
class PanelLive : public QWidget {
    Q_OBJECT
public:
    explicit PanelLive(QWidget* parent = nullptr);

    void setState(const DesktopPlaybackState& state);
    bool showsReadout() const { return !isHidden(); }
    ui::RouteProgress* progress() const { return progress_; }
    ui::ReadoutGrid* readout() const { return readout_; }

    // What a state shows: metres done and in all, elapsed and left of the cycle ("left" never
    // below zero).
    struct Progress {
        double doneMeters = 0;
        double totalMeters = 0;
        foundation::Micros elapsed{0};
        foundation::Micros left{0};
        bool operator==(const Progress&) const = default;
    };
    static std::optional<Progress> progressOf(const DesktopPlaybackState& state);

private:
    ui::RouteProgress* progress_;
    ui::ReadoutGrid* readout_;
};

// The right-hand panel of the routes page: the active route with its edit and export buttons,
// the phone, speed and repeat, the live readout, the controls, the scenarios and the detour
// section. While a run is starting, playing or paused the phone, speed, repeat and scenarios
// stay as they are.
class PlayerPanel : public ui::CardFrame {
    Q_OBJECT
public:
    // With what the controls, the scenarios, the title row's buttons and the detour section use.
    struct Uses {
        Use<ActiveDevice> activeDevice;
        Use<ActiveRoute> activeRoute;
        Use<ActiveSavedRoute> activeSavedRoute;
        Use<DesktopPlayback> desktopPlayback;
        Use<DesktopPlayerSettings> desktopPlayerSettings;
        Use<Devices> devices;
        Use<RouteEditor> routeEditor;
        Use<RouteExporter> routeExporter;
        Use<SelectedDevice> selectedDevice;
        EditingUses editing;
        DetourUses detour;
    };

    explicit PlayerPanel(const Uses& uses, QWidget* parent = nullptr);

    ClampedText* routeName() const { return name_; }
    QLabel* summary() const { return summary_; }
    bool showsTitleRow() const;
    ExportMenuButton* exportButton() const { return export_; }
    PickerField* devicePicker() const { return devices_; }
    PanelSettings* settings() const { return settings_; }
    PanelLive* live() const { return live_; }
    PanelControls* controls() const { return controls_; }
    PanelScenarios* scenarios() const { return scenarios_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void refreshLive();
    void retranslate();
    void placeTitleRow(const std::optional<route_core::SavedRoute>& route);

    Uses uses_;
    RouteEditor& editor_;
    QScrollArea* scroll_;
    QWidget* titleRow_;
    ClampedText* name_;
    EditRouteButton* editButton_ = nullptr;
    ExportMenuButton* export_ = nullptr;
    QLabel* summary_;
    QWidget* titleBlock_;
    PickerField* devices_;
    PanelSettings* settings_;
    PanelLive* live_;
    QWidget* liveGap_;
    PanelControls* controls_;
    PanelScenarios* scenarios_;
    QWidget* detour_;
};

}  // namespace vepra
