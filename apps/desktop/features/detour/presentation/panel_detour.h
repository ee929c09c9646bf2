#pragma once

#include "features/common/application/derived_value.h"
#include "features/detour/presentation/detour_uses.h"
#include "route_core/detour/detour.h"

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QWidget>

class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace ui {
class AppChip;
class InfoNote;
class RemovableChip;
class SectionLabel;
}  // namespace ui

namespace vepra {

class RouteEditor;
class RoutingAttribution;

// The detour section of the player panel. During a run: what the applied detour does, and
// "Detour now". Otherwise: the route's planned detour with its remove button, or "Add detour".
class PanelDetour : public QWidget {
    Q_OBJECT
public:
    // What the section shows; it is built again only when this changes (or the language does).
    struct Face {
        enum class Kind { running, planned, none } kind = Kind::none;
        // Running: the applied detour's note, empty for none, and whether it is a reroute.
        QString note;
        bool reroute = false;
        // Planned: the chip's label.
        QString planned;
        // None: whether a detour can be added.
        bool enabled = true;
        bool operator==(const Face&) const = default;
    };

    explicit PanelDetour(const DetourUses& uses, QWidget* parent = nullptr);

    ui::SectionLabel* title() const { return title_; }
    // Null where the current state does not show it.
    ui::InfoNote* note() const { return note_; }
    RoutingAttribution* attribution() const { return attribution_; }
    QPushButton* detourNowButton() const { return now_; }
    QLabel* noneLabel() const { return none_; }
    ui::AppChip* addChip() const { return add_; }
    ui::RemovableChip* plannedChip() const { return planned_; }

    // Opens the choice menu as the add chip or the "Detour now" button would; null while neither
    // is shown or the chip is disabled.
    QMenu* openMenu();
    // Takes a ready-made detour during a run, after asking where it leaves the route.
    QCoro::Task<void> takeNow(route_core::DetourPtr detour);

    // What the note says of an applied detour.
    static QString noteText(const route_core::DetouredRoute& detoured);

protected:
    void changeEvent(QEvent* event) override;

private:
    Face faceNow() const;
    void rebuild();
    bool panelEnabled() const;

    DetourUses uses_;
    RouteEditor& editor_;
    ui::SectionLabel* title_;
    QWidget* body_;
    QVBoxLayout* bodyColumn_;
    ui::InfoNote* note_ = nullptr;
    RoutingAttribution* attribution_ = nullptr;
    QPushButton* now_ = nullptr;
    QLabel* none_ = nullptr;
    ui::AppChip* add_ = nullptr;
    ui::RemovableChip* planned_ = nullptr;
    DerivedValue<Face>* face_ = nullptr;
};

}  // namespace vepra
