#pragma once

#include "route_core/library/saved_route.h"

#include <QCoro/QCoroTask>

class QWidget;

namespace vepra {

class RouteEditor;

// What the screens call to begin, leave and save an edit of a route's line. Each takes what its
// messages need from `context` before it waits.

// Leaves an open edit of another route first (asking when it has changes), then begins this one;
// a route that cannot be opened says so in the snack bar.
QCoro::Task<void> startEditing(QWidget* context, RouteEditor& editor, route_core::SavedRoute route);
// True when no edit remains open; an edit with changes is left only when the user agrees.
QCoro::Task<bool> leaveEditing(QWidget* context, RouteEditor& editor);
// Saves and says so; a failed write says why and keeps the edit open.
QCoro::Task<void> saveEditing(QWidget* context, RouteEditor& editor);

}  // namespace vepra
