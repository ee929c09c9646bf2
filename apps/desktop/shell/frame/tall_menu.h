#pragma once

#include <QMenu>
#include <QString>

namespace vepra {

// Gives a pop-up menu entries 48 px high.
void styleTallMenu(QMenu* menu);
// A text for a menu entry or button as it should read: '&' would otherwise mark a shortcut.
QString menuText(QString text);

// A pop-up menu with entries 48 px high whose entries may be marked as destructive: those read
// in the error colour while they are enabled.
class TallMenu : public QMenu {
    Q_OBJECT
public:
    explicit TallMenu(QWidget* parent = nullptr);

    static void setDanger(QAction* action);

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;
};

}  // namespace vepra
