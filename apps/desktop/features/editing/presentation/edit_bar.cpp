/*
 * Shows the state of the open edit and turns clicks into calls on the editor. Control runs in a
 * circle: a button calls RouteEditor or one of the editing coroutines, the editor signals a
 * change, and refresh() reads the new state back into every label and button. The bar keeps no
 * copy of the edit apart from the version it last measured and that version's length. Long lines
 * are measured on a worker, and a running number tells a current result from an outdated one.
 */
#include "features/editing/presentation/edit_bar.h"

#include "features/editing/application/route_editor.h"
#include "features/editing/presentation/edit_texts.h"
#include "features/editing/presentation/route_editing.h"
#include "l10n/app_localizations.h"
#include "route_core/geo/geodesy.h"
#include "shell/frame/guarded.h"
#include "ui/format/fmt.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/style_util.h"

#include <QEvent>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace vepra {
namespace {

const QString kArea = QStringLiteral("edit_route");

QToolButton* iconButton(ui::AppIcon icon, const char* name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    ui::AppTheme::styleButton(button, ui::ButtonKind::icon);
    button->setIcon(ui::AppIcons::icon(icon, 22, ui::AppColors::color(ui::AppColors::ink)));
    button->setIconSize(QSize(22, 22));
    return button;
}

// Awaits leaveEditing() and drops its result, so that guarded() gets a plain task. `uses` is read
// before the first suspension, so the reference need not hold after it.
QCoro::Task<void> leave(QWidget* context, const EditingUses& uses) {
    auto leaving = leaveEditing(context, uses.routeEditor());
    co_await std::move(leaving);
}

}  // namespace

EditBar::EditBar(const EditingUses& uses, QWidget* parent) : ui::CardFrame(parent), uses_(uses) {
    setObjectName(QStringLiteral("editBar"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Every widget of the bar sits in this one child, so refresh() can empty the bar by hiding it
    // while the frame itself stays.
    content_ = new QWidget(this);
    outer->addWidget(content_);
    auto* column = new QVBoxLayout(content_);
    column_ = column;
    // 14 px on the start side; a right-to-left layout mirrors the margins itself.
    column->setContentsMargins(14, 12, 12, 12);
    column->setSpacing(4);

    auto* top = new QHBoxLayout;
    top->setSpacing(0);
    auto* titleBlock = new QVBoxLayout;
    titleBlock_ = titleBlock;
    titleBlock->setSpacing(0);
    title_ = new ui::ElidedLabel(QString(), content_);
    title_->setObjectName(QStringLiteral("editBarTitle"));
    title_->setFont(ui::AppTypography::subtitle().font());
    title_->setColor(ui::AppColors::color(ui::AppColors::ink));
    summary_ = ui::textLabel(QString(), ui::AppTypography::caption(), content_);
    summary_->setObjectName(QStringLiteral("editBarSummary"));
    titleBlock->addWidget(title_);
    titleBlock->addWidget(summary_);
    top->addLayout(titleBlock, 1);
    undo_ = iconButton(ui::AppIcon::undo, "editUndo", content_);
    redo_ = iconButton(ui::AppIcon::redo, "editRedo", content_);
    delete_ = iconButton(ui::AppIcon::deleteOutline, "editDelete", content_);
    for (QToolButton* b : {undo_, redo_, delete_}) top->addWidget(b, 0, Qt::AlignVCenter);
    column->addLayout(top);

    hint_ = ui::textLabel(QString(), ui::AppTypography::caption(), content_);
    hint_->setObjectName(QStringLiteral("editBarHint"));
    hint_->setWordWrap(true);
    column->addWidget(hint_);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    cancel_ = new QPushButton(content_);
    cancel_->setObjectName(QStringLiteral("editCancel"));
    ui::AppTheme::styleButton(cancel_, ui::ButtonKind::secondary);
    save_ = new QPushButton(content_);
    save_->setObjectName(QStringLiteral("editSave"));
    ui::AppTheme::styleButton(save_, ui::ButtonKind::primary);
    actions->addStretch(1);
    actions->addWidget(cancel_);
    actions->addWidget(save_);
    column->addLayout(actions);

    // The lambdas hold the editor by reference, so it must outlive the bar. With the bar as
    // context, the connections end when the bar is destroyed.
    RouteEditor& editor = uses.routeEditor();
    connect(undo_, &QToolButton::clicked, this, [this, &editor] { guarded(kArea, this, [&] { editor.undo(); }); });
    connect(redo_, &QToolButton::clicked, this, [this, &editor] { guarded(kArea, this, [&] { editor.redo(); }); });
    connect(delete_, &QToolButton::clicked, this,
            [this, &editor] { guarded(kArea, this, [&] { editor.deleteSelected(); }); });
    connect(cancel_, &QPushButton::clicked, this, [this] { guarded(kArea, this, leave(this, uses_)); });
    connect(save_, &QPushButton::clicked, this,
            [this] { guarded(kArea, this, saveEditing(this, uses_.routeEditor())); });
    connect(&editor, &Notifier::changed, this, &EditBar::refresh);
    // The signal only tells of later changes; an edit that is already open has to be read once
    // here.
    refresh();
}

// The texts depend on the language, and the undo and redo icons on the layout direction, so both
// changes need a full refresh.
void EditBar::changeEvent(QEvent* event) {
    ui::CardFrame::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LayoutDirectionChange) refresh();
}

void EditBar::resizeEvent(QResizeEvent* event) {
    ui::CardFrame::resizeEvent(event);
    arrangeFor(width());
}

// Compares the title's natural width with what the margins and the three buttons leave. With
// margins of 14 and 12 and buttons of 40 each, a bar 360 wide leaves 360 - 26 - 120 = 214: a title
// of 200 stays beside the buttons, one of 230 moves above them.
void EditBar::arrangeFor(int width) {
    const QMargins margins = column_->contentsMargins();
    int beside = width - margins.left() - margins.right();
    for (QToolButton* b : {undo_, redo_, delete_}) beside -= b->sizeHint().width();
    const bool above = title_->sizeHint().width() > beside;
    // Resizes come often; the layouts are touched only when the title really changes its place.
    if (above == titleAbove_) return;
    titleAbove_ = above;
    if (above) {
        // Only the layout item goes; the label stays a child of content_ and enters the other
        // layout at index 0, over everything else there.
        titleBlock_->removeWidget(title_);
        column_->insertWidget(0, title_);
    } else {
        column_->removeWidget(title_);
        titleBlock_->insertWidget(0, title_);
    }
}

// Versions are compared by pointer, not by points, so a refresh without a new version costs
// nothing here.
void EditBar::measure(const std::shared_ptr<const route_core::GeoRoute>& version, double known) {
    constexpr std::size_t kMeasuredHere = 20'000;
    if (version == measuredFor_) return;
    // True for the version an edit opens with, because refresh() clears measuredFor_ when an edit
    // ends.
    const bool first = !measuredFor_;
    measuredFor_ = version;
    // Each new version takes a new number, which outdates any worker still running. If version 1
    // finishes after version 2 has started, its number 1 no longer equals 2 and its length is
    // dropped.
    const quint64 measuring = ++measurings_;
    if (!version) return;
    if (version->points.size() <= kMeasuredHere) {
        length_ = route_core::pathLength(version->points);
        return;
    }
    // Without this, a long route would open showing the length left over from the edit before it.
    if (first) length_ = known;
    auto* watcher = new QFutureWatcher<double>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, measuring] {
        // Released before the check, so that the watcher of an outdated result goes away too.
        watcher->deleteLater();
        if (measuring != measurings_) return;
        length_ = watcher->result();
        // This comes back into measure() with the same version, which returns at once, so no new
        // worker starts.
        refresh();
    });
    // The worker holds its own share of the version, so the points stay alive even if the editor
    // lets go of them. The future is set after connecting, so the finish cannot be missed.
    watcher->setFuture(QtConcurrent::run([version] { return route_core::pathLength(version->points); }));
}

void EditBar::refresh() {
    const std::optional<RouteEditState>& edit = uses_.routeEditor().state();
    content_->setVisible(edit.has_value());
    if (!edit) {
        // The edited line is not held past its edit.
        measuredFor_.reset();
        // A worker that outlives the edit must not write its length into the next one.
        ++measurings_;
        return;
    }
    const route_core::GeoRoute& current = edit->current();
    // Has to come before the summary, which prints length_.
    measure(edit->currentVersion(), edit->saved.distanceMeters);
    title_->setText(T(QStringLiteral("Editing "), QStringLiteral("در حال ویرایش ")) + edit->saved.name);
    // A new name changes the title's natural width without any resize, so its place is decided
    // again.
    arrangeFor(width());
    summary_->setText(ui::Fmt::km(length_) + QStringLiteral(" · ") +
                      pointCountText(static_cast<int>(current.points.size())));

    undo_->setIcon(readingIcon(ui::AppIcon::undo, undo_));
    redo_->setIcon(readingIcon(ui::AppIcon::redo, redo_));
    // Position 0 is the first version of the history, with nothing before it.
    undo_->setEnabled(edit->at > 0);
    undo_->setToolTip(T(QStringLiteral("Undo (%1)"), QStringLiteral("واگرد (%1)")).arg(keyText(undoKeys().front())));
    redo_->setEnabled(edit->canRedo());
    redo_->setToolTip(
        T(QStringLiteral("Redo (%1)"), QStringLiteral("انجام دوباره (%1)")).arg(keyText(redoKeys().front())));
    delete_->setEnabled(edit->canDelete());
    const QString key = keyText(deleteKeys().front());
    const int count = static_cast<int>(edit->toDelete().size());
    QString tip;
    // The tooltip gives the reason when deleting is not possible: first a missing selection, then
    // too few points. Otherwise it names the number of points that would go, so a group of 3 reads
    // "Delete 3 points" with the key.
    if (!edit->selected) {
        tip = T(QStringLiteral("Delete point: select one first"), QStringLiteral("حذف نقطه: اول یک نقطه انتخاب کنید"));
    } else if (!edit->canDelete()) {
        tip = T(QStringLiteral("A route needs at least two points"),
                QStringLiteral("مسیر دست‌کم دو نقطه لازم دارد"));
    } else if (count <= 1) {
        tip = T(QStringLiteral("Delete point (%1)"), QStringLiteral("حذف نقطه (%1)")).arg(key);
    } else {
        tip = T(QStringLiteral("Delete %1 points (%2)"), QStringLiteral("حذف %1 نقطه (%2)"))
                  .arg(QString::number(count), key);
    }
    delete_->setToolTip(tip);
    // The buttons show only icons, so a screen reader gets its name for them from the tooltip.
    for (QToolButton* b : {undo_, redo_, delete_}) b->setAccessibleName(b->toolTip());

    hint_->setText(T(
        QStringLiteral("Drag a point to move it · click the line to add one"),
        QStringLiteral(
            "برای جابه‌جایی نقطه را بکشید · برای افزودن نقطه روی خط کلیک کنید")));
    cancel_->setText(T(QStringLiteral("Cancel"), QStringLiteral("انصراف")));
    cancel_->setEnabled(!edit->saving);
    save_->setText(T(QStringLiteral("Save"), QStringLiteral("ذخیره")));
    // Save needs a changed line as well as no save under way; Cancel above needs only the latter.
    save_->setEnabled(edit->changed() && !edit->saving);
}

}  // namespace vepra
