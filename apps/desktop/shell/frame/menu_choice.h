#pragma once

#include "ui/theme/app_icons.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPoint>
#include <QString>
#include <optional>

class QAction;
class QMenu;

namespace vepra {

// An entry of a tall menu with a title over a grey subtitle (the subtitle may be empty) and an
// optional leading icon. The menu itself takes the pointer: hover, click and keys work as on a
// plain entry.
QAction* addTitledEntry(QMenu* menu, std::optional<ui::AppIcon> icon, const QString& title, const QString& subtitle);

// Where a menu asked for at a pointer goes: to the right of it left to right, to its left right
// to left, so that it opens on the reading side. It also gives the menu the language's direction.
QPoint readingSidePosition(QMenu* menu, QPoint global);

// Shows the menu at the global position and answers the chosen entry, or null when the menu was
// closed without a choice. The menu is deleted later either way.
QCoro::Task<QAction*> chooseFromMenu(QMenu* menu, QPoint global);

namespace detail {
// Announces the menu's outcome once.
class MenuAnswer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void finish(QAction* action);

signals:
    void answered(QAction* action);

private:
    bool done_ = false;
};
}  // namespace detail

}  // namespace vepra
