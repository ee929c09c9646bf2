#pragma once

#include "features/editing/presentation/editing_uses.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace ui {
class RouteEditMap;
}  // namespace ui

namespace vepra {

class EditBar;

// What the route map card shows while an edit is open: the edit map of the edited line with the
// edit bar across its top, and the editing keys. It takes the keyboard focus when it first shows
// and again on every press inside it, so the keys work after any click on the map. Empty while
// no edit is open.
class RouteEditView : public QWidget {
    Q_OBJECT
public:
    explicit RouteEditView(const EditingUses& uses, QWidget* parent = nullptr);
    ~RouteEditView() override;

    // Null while no edit is open.
    ui::RouteEditMap* map() const { return map_; }
    EditBar* bar() const { return bar_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void place();
    void leave();
    bool sized() const;

    EditingUses uses_;
    ui::RouteEditMap* map_ = nullptr;
    // The edit the map was made for: another route's edit gets a new map, which frames its line.
    std::optional<QString> mapFor_;
    EditBar* bar_;
    bool focused_ = false;
    // A map is wanted but waits for the view's own size: one framed at a first tiny size would
    // open far zoomed out.
    bool pending_ = false;
};

}  // namespace vepra
