#pragma once

#include <QString>

class QMenu;

namespace vepra {

// Gives a pop-up menu entries 48 px high.
void styleTallMenu(QMenu* menu);
// A text for a menu entry or button as it should read: '&' would otherwise mark a shortcut.
QString menuText(QString text);

}  // namespace vepra
