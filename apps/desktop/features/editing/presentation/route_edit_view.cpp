#include "features/editing/presentation/route_edit_view.h"

#include "features/editing/application/route_editor.h"
#include "features/editing/presentation/edit_bar.h"
#include "features/editing/presentation/edit_texts.h"
#include "features/editing/presentation/route_editing.h"
#include "shell/frame/guarded.h"
#include "ui/map/route_edit_map.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace vepra {
namespace {

const QString kArea = QStringLiteral("edit_route");
constexpr int kBarMargin = 12;

QCoro::Task<void> leaveQuietly(QWidget* context, const EditingUses& uses) {
    auto leaving = leaveEditing(context, uses.routeEditor());
    co_await std::move(leaving);
}

}  // namespace

RouteEditView::RouteEditView(const EditingUses& uses, QWidget* parent) : QWidget(parent), uses_(uses) {
    setObjectName(QStringLiteral("routeEditView"));
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Edit route"));
    bar_ = new EditBar(uses, this);
    // Sized as the card's inside from the start: shown unsized, the view would take its size
    // hint first, and the map would frame the line in that.
    if (parent) setGeometry(parent->rect().adjusted(1, 1, -1, -1));

    RouteEditor& editor = uses.routeEditor();
    connect(&editor, &Notifier::changed, this, &RouteEditView::refresh);
    // Presses anywhere inside, the map's handles included, bring the focus back here.
    qApp->installEventFilter(this);
    refresh();
}

RouteEditView::~RouteEditView() { qApp->removeEventFilter(this); }

void RouteEditView::leave() { guarded(kArea, this, leaveQuietly(this, uses_)); }

bool RouteEditView::eventFilter(QObject* watched, QEvent* event) {
    // The bar's height follows its texts (a new language, the title moving to a line of its own).
    if (watched == bar_ && event->type() == QEvent::LayoutRequest) place();
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if ((widget == this || isAncestorOf(widget)) && !hasFocus()) setFocus(Qt::MouseFocusReason);
    }
    return QWidget::eventFilter(watched, event);
}

bool RouteEditView::sized() const { return width() > 48 && height() > 48; }

// The keys are taken here rather than as window shortcuts: they work wherever the focus is
// inside the view, and the modifiers must match exactly.
void RouteEditView::keyPressEvent(QKeyEvent* event) {
    const QKeySequence pressed(QKeyCombination(event->modifiers() & ~Qt::KeypadModifier, Qt::Key(event->key())));
    auto among = [&pressed](const std::vector<QKeySequence>& keys) {
        return std::find(keys.begin(), keys.end(), pressed) != keys.end();
    };
    RouteEditor& editor = uses_.routeEditor();
    if (among(undoKeys())) {
        guarded(kArea, this, [&] { editor.undo(); });
    } else if (among(redoKeys())) {
        guarded(kArea, this, [&] { editor.redo(); });
    } else if (among(deleteKeys())) {
        guarded(kArea, this, [&] { editor.deleteSelected(); });
    } else if (pressed == QKeySequence(Qt::Key_Escape)) {
        leave();
    } else {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void RouteEditView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (pending_ && sized()) refresh();
    if (!focused_) {
        focused_ = true;
        setFocus(Qt::OtherFocusReason);
    }
}

void RouteEditView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (pending_ && sized()) refresh();
    place();
}

void RouteEditView::place() {
    if (map_) map_->setGeometry(rect());
    const int barWidth = std::max(0, width() - 2 * kBarMargin);
    bar_->arrangeFor(barWidth);
    const int barHeight = bar_->hasHeightForWidth() ? bar_->heightForWidth(barWidth) : bar_->sizeHint().height();
    bar_->setGeometry(kBarMargin, kBarMargin, barWidth, barHeight);
    bar_->raise();
}

void RouteEditView::refresh() {
    RouteEditor& editor = uses_.routeEditor();
    const std::optional<RouteEditState>& edit = editor.state();
    if (!edit) {
        if (map_) map_->hide();
        bar_->hide();
        return;
    }
    ui::RouteEditMap::Inputs inputs;
    inputs.route = edit->currentVersion();
    inputs.selected = edit->selected;
    inputs.maxHandles = 150;
    inputs.showTiles = uses_.showMapTiles();
    // 170 px at the top keep the line clear of the bar; more where the bar is taller (a Persian
    // hint wraps to two lines).
    place();
    const int belowBar = bar_->isHidden() ? 0 : bar_->geometry().bottom() + 1 + kBarMargin;
    inputs.padding = QMarginsF(48, std::max(170, belowBar), 48, 48);
    if (!map_ || mapFor_ != edit->saved.id) {
        if (map_) map_->deleteLater();
        map_ = nullptr;
        bar_->show();
        if (!sized()) {
            pending_ = true;
            place();
            return;
        }
        pending_ = false;
        map_ = new ui::RouteEditMap(std::move(inputs), this);
        map_->setReportArea(QStringLiteral("edit_route"));
        map_->setObjectName(QStringLiteral("routeEditMap"));
        mapFor_ = edit->saved.id;
        connect(map_, &ui::RouteEditMap::moveRequested, this,
                [&editor](int index, route_core::GeoPoint point, ui::RouteEditMap::Group group) {
                    editor.move(index, point, std::move(group));
                });
        connect(map_, &ui::RouteEditMap::insertRequested, this,
                [&editor](route_core::GeoPoint point) { editor.insert(point); });
        connect(map_, &ui::RouteEditMap::selectRequested, this,
                [&editor](std::optional<int> index, ui::RouteEditMap::Group group) {
                    editor.select(index, std::move(group));
                });
        map_->setGeometry(rect());
        map_->show();
    } else {
        map_->setInputs(std::move(inputs));
        map_->show();
    }
    bar_->show();
    place();
}

}  // namespace vepra
