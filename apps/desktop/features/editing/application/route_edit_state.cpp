/*
 * Works out which points a delete would remove, whether enough would remain, and a one-line text
 * of the state.
 */
#include "features/editing/application/route_edit_state.h"

#include <QStringList>

namespace vepra {

std::vector<int> RouteEditState::toDelete() const {
    if (!selected) return {};
    // A non-empty group is returned as it stands, without adding the selected point.
    if (group.empty()) return {*selected};
    return group;
}

bool RouteEditState::canDelete() const {
    if (!selected) return false;
    // The casts keep the difference signed. With 5 points, a group of 3 leaves 2 and passes; a
    // group of 4 leaves 1 and fails.
    return static_cast<int>(current().points.size()) - static_cast<int>(toDelete().size()) >= 2;
}

QString RouteEditState::toString() const {
    QStringList versions;
    for (const auto& route : history) versions << route->toString();
    QStringList members;
    for (int i : group) members << QString::number(i);
    return QStringLiteral(
               "RouteEditState(saved: SavedRoute(id: %1, name: %2), history: [%3], at: %4, selected: %5, "
               "group: [%6], saving: %7)")
        .arg(saved.id, saved.name, versions.join(QStringLiteral(", ")), QString::number(at),
             selected ? QString::number(*selected) : QStringLiteral("null"), members.join(QStringLiteral(", ")),
             saving ? QStringLiteral("true") : QStringLiteral("false"));
}

}  // namespace vepra
