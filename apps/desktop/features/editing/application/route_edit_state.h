#pragma once

#include "route_core/library/saved_route.h"
#include "route_core/model/geo_route.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vepra {

// One open edit of a saved route's line: every version so far, the one shown, and what is selected.
// `history` is never empty and its first version is the route as loaded. The versions are shared,
// never changed: a new state copies pointers, not a long route's points, and two states are equal
// when they hold the same versions.
struct RouteEditState {
    using Version = std::shared_ptr<const route_core::GeoRoute>;
    route_core::SavedRoute saved;
    std::vector<Version> history;
    int at = 0;
    std::optional<int> selected;
    // The points that travel with the selection; empty for a single point or none.
    std::vector<int> group;
    bool saving = false;

    bool operator==(const RouteEditState&) const = default;

    const route_core::GeoRoute& current() const { return *history[static_cast<size_t>(at)]; }
    const Version& currentVersion() const { return history[static_cast<size_t>(at)]; }
    const route_core::GeoRoute& original() const { return *history.front(); }
    bool changed() const { return currentVersion() != history.front() && current() != original(); }
    bool canRedo() const { return at < static_cast<int>(history.size()) - 1; }
    std::vector<int> toDelete() const;
    // Deleting leaves at least two points.
    bool canDelete() const;

    RouteEditState withAt(int v) const {
        auto s = *this;
        s.at = v;
        return s;
    }
    RouteEditState withGroup(std::vector<int> v) const {
        auto s = *this;
        s.group = std::move(v);
        return s;
    }
    RouteEditState withHistory(std::vector<Version> v) const {
        auto s = *this;
        s.history = std::move(v);
        return s;
    }
    RouteEditState withSaving(bool v) const {
        auto s = *this;
        s.saving = v;
        return s;
    }
    RouteEditState withSelected(std::optional<int> v) const {
        auto s = *this;
        s.selected = v;
        return s;
    }

    QString toString() const;
};

}  // namespace vepra
