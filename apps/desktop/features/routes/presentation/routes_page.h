#pragma once

#include "features/routes/presentation/routes_uses.h"
#include "shell/frame/desktop_page.h"

#include <QByteArray>
#include <QCoro/QCoroTask>

class QPushButton;
class QStackedWidget;

namespace ui {
class ScrollBody;
}  // namespace ui

namespace vepra {

class PlayerPanel;
class RouteListColumn;
class RouteMapCard;
class RoutesBody;

// The first tab: the route library beside the map of the active route and the player panel, with
// the ways to get a route in the title row and, while the library is empty, an empty state that
// offers them. "Import route" reads one file: a backup archive is never imported as a route.
class RoutesPage : public DesktopPage {
    Q_OBJECT
public:
    explicit RoutesPage(const RoutesUses& uses, QWidget* parent = nullptr);

    QPushButton* directionsButton() const { return directions_; }
    QPushButton* newRouteButton() const { return newRoute_; }
    QPushButton* importButton() const { return import_; }
    // The empty state's own import button.
    QPushButton* emptyImportButton() const { return emptyImport_; }
    bool showsEmptyState() const;
    // The library's body is made when the library first has a route to show, or when asked.
    RouteListColumn* listColumn() const { return ensureBody().list_; }
    RouteMapCard* mapCard() const { return ensureBody().map_; }
    PlayerPanel* playerPanel() const { return ensureBody().panel_; }
    RoutesBody* body() const { return ensureBody().body_; }

    // Waits for the import that a button started; for tests and the tour.
    QCoro::Task<void> importFile();
    // True while an import reads or parses its file.
    bool importing() const { return importing_ > 0; }

protected:
    void changeEvent(QEvent* event) override;

private:
    class BusyScope;
    enum class Way { import, directions, draw };
    // The way to a route; the header's pass through `afterEdit`, which first leaves an open edit.
    QCoro::Task<void> run(Way way);
    QCoro::Task<void> afterEdit(Way way);
    void refresh();
    void retranslate();
    // Makes the column, map and panel once; the empty state, often all a first start shows,
    // needs none of them.
    const RoutesPage& ensureBody() const;
    void setImporting(int delta);
    QCoro::Task<void> offerRestore(QString fileName, QByteArray bytes);

    RoutesUses uses_;
    int importing_ = 0;
    QWidget* busy_;
    QPushButton* directions_;
    QPushButton* newRoute_;
    QPushButton* import_;
    QPushButton* emptyImport_;
    QPushButton* emptyDraw_;
    QPushButton* emptyDirections_;
    QStackedWidget* stack_;
    QWidget* empty_;
    ui::ScrollBody* emptyScroll_;
    ui::ScrollBody* bodyScroll_;
    RoutesBody* body_ = nullptr;
    RouteListColumn* list_ = nullptr;
    RouteMapCard* map_ = nullptr;
    PlayerPanel* panel_ = nullptr;
};

// The library column, the map card and the player panel laid out by the width they get: the
// column is 280 px from 1000 px on, else 240; from 860 px the map and the 360 px panel stand
// side by side, below that they are stacked 2 : 3.
class RoutesBody : public QWidget {
    Q_OBJECT
public:
    RoutesBody(QWidget* list, QWidget* map, QWidget* panel, QWidget* parent = nullptr);
    // Without its parts yet: they are made with the body as their parent and given by `setParts`,
    // since a built part moved into the body is restyled widget by widget.
    explicit RoutesBody(QWidget* parent);
    void setParts(QWidget* list, QWidget* map, QWidget* panel);

    QWidget* list() const { return list_; }
    QWidget* map() const { return map_; }
    QWidget* panel() const { return panel_; }

    static int listWidthFor(int width) { return width >= 1000 ? 280 : 240; }
    static bool sideBySide(int width) { return width >= 860; }
    // Too narrow for the list beside the rest: everything in one column.
    static bool stacked(int width) { return width < 600; }

    static constexpr int kGap = 16;
    static constexpr int kPanel = 360;
    static constexpr int kStackedList = 300;
    static constexpr int kStackedMap = 240;
    static constexpr int kStackedPanel = 480;
    static constexpr int kStackedHeight = kStackedList + kStackedMap + kStackedPanel + 2 * kGap;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void place();
    QWidget* list_ = nullptr;
    QWidget* map_ = nullptr;
    QWidget* panel_ = nullptr;
};

}  // namespace vepra
