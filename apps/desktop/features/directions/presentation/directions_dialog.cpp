/*
 * Builds the directions window: a header, a row naming the routing service in use, a left panel
 * with three pages and the map beside it. The dialog makes one controller and hands it to the form
 * and the map, which thereby work on the same state. A change of the routing settings, the routing
 * service or the language runs refresh, which picks the page and rebuilds the service row. The
 * dialog also follows its parent window's size and place while open.
 */
#include "features/directions/presentation/directions_dialog.h"

#include "features/directions/application/directions_controller.h"
#include "features/directions/presentation/directions_form.h"
#include "features/directions/presentation/directions_map.h"
#include "features/directions/presentation/directions_no_key.h"
#include "features/routing/application/routing_providers.h"
#include "l10n/app_localizations.h"
#include "shell/frame/busy_spinner.h"
#include "shell/router/app_router.h"
#include "ui/routing/routing_service_picker.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/awaited_dialog.h"
#include "ui/widgets/style_util.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vepra {
namespace {

// Pixels left free on each side between the dialog and the window under it.
constexpr int kEdge = 32;

QFrame* divider(QWidget* parent, bool vertical) {
    auto* line = new QFrame(parent);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(ui::AppColors::hex(ui::AppColors::line)));
    if (vertical) line->setFixedWidth(1);
    else line->setFixedHeight(1);
    return line;
}

}  // namespace

DirectionsDialog::DirectionsDialog(const DirectionsUses& uses, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), uses_(uses) {
    setObjectName(QStringLiteral("directionsDialog"));
    setModal(true);
    // Made before the form and the map, which take it by reference.
    controller_ = uses.makeController(this);
    // Watches the top-level window rather than the direct parent, as fit measures that window. Qt
    // drops the filter by itself when the dialog is destroyed.
    if (parent) parent->window()->installEventFilter(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 16, 12, 8);
    title_ = ui::textLabel(QString(), ui::AppTypography::title(), this);
    title_->setObjectName(QStringLiteral("directionsTitle"));
    header->addWidget(title_, 1);
    close_ = new QToolButton(this);
    close_->setObjectName(QStringLiteral("directionsClose"));
    close_->setAutoRaise(true);
    close_->setIcon(ui::AppIcons::icon(ui::AppIcon::close, 20, QColor(ui::AppColors::ink)));
    close_->setIconSize(QSize(20, 20));
    close_->setFixedSize(40, 40);
    connect(close_, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(close_);
    column->addLayout(header);

    inUseRow_ = new QWidget(this);
    inUseLayout_ = new QHBoxLayout(inUseRow_);
    inUseLayout_->setContentsMargins(20, 0, 12, 8);
    column->addWidget(inUseRow_);
    column->addWidget(divider(this, false));

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    left_ = new QStackedWidget(this);
    left_->setFixedWidth(340);
    auto* spinnerBox = new QWidget(left_);
    auto* spinnerLayout = new QVBoxLayout(spinnerBox);
    spinner_ = new BusySpinner(32, spinnerBox);
    spinnerLayout->addWidget(spinner_, 0, Qt::AlignCenter);
    // The spinner has to stay the first page: refresh and showsSpinner find it by index 0, while
    // the other two are found by pointer.
    left_->addWidget(spinnerBox);
    form_ = new DirectionsForm(uses, *controller_, left_);
    left_->addWidget(form_);
    noKey_ = new DirectionsNoKey(left_);
    left_->addWidget(noKey_);
    connect(noKey_, &DirectionsNoKey::openSettings, this, &DirectionsDialog::openSettings);
    body->addWidget(left_);
    body->addWidget(divider(this, true));
    map_ = new DirectionsMap(uses, *controller_, this);
    body->addWidget(map_, 1);
    column->addLayout(body, 1);

    connect(&uses.routingKey(), &Notifier::changed, this, &DirectionsDialog::refresh);
    connect(&uses.roadRouting(), &Notifier::changed, this, &DirectionsDialog::refresh);
    // Sets the first texts and page; it touches the title, the service row and the pages, so all
    // of them must exist by now.
    refresh();
}

bool DirectionsDialog::showsSpinner() const { return left_->currentIndex() == 0; }
bool DirectionsDialog::showsNoKey() const { return left_->currentWidget() == noKey_; }

void DirectionsDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    fit();
}

bool DirectionsDialog::eventFilter(QObject* watched, QEvent* event) {
    // The dialog keeps its margin to the window while that is moved or resized.
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move) fit();
    return QDialog::eventFilter(watched, event);
}

void DirectionsDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) refresh();
}

// Covers the window's client area less the edge: a window of 1200 by 800 at (100, 50) gives a
// dialog of 1136 by 736 at (132, 82). Without a parent the dialog keeps the geometry it has.
void DirectionsDialog::fit() {
    QWidget* over = parentWidget() ? parentWidget()->window() : nullptr;
    if (!over) return;
    const QRect frame(over->mapToGlobal(QPoint(0, 0)), over->size());
    setGeometry(frame.adjusted(kEdge, kEdge, -kEdge, -kEdge));
}

void DirectionsDialog::refresh() {
    title_->setText(T(QStringLiteral("Directions"), QStringLiteral("مسیریابی")));
    close_->setToolTip(T(QStringLiteral("Close"), QStringLiteral("بستن")));
    const auto& key = uses_.routingKey().state();
    // Both are needed, the settings that were read and a service made from them; either one
    // missing counts as not set up.
    const bool configured = key.hasValue() && uses_.roadRouting().value() != nullptr;
    // The row's widget gets the settings in its constructor, so it is replaced rather than
    // updated. It is hidden first because deleteLater frees it only once control is back in the
    // event loop.
    if (inUse_) {
        inUse_->hide();
        inUse_->deleteLater();
        inUse_ = nullptr;
    }
    if (configured) {
        inUse_ = new ui::RoutingInUse(*key.valueOrNull(), inUseRow_);
        inUse_->setObjectName(QStringLiteral("directionsRoutingInUse"));
        inUse_->setReportArea(QStringLiteral("directions"));
        inUseLayout_->addWidget(inUse_);
        connect(inUse_, &ui::RoutingInUse::changeTapped, this, &DirectionsDialog::openSettings);
    }
    inUseRow_->setVisible(configured);
    // Loading is tested first, so the spinner wins over both other pages. A read that ended
    // without a value leads to the page for a missing key.
    if (key.isLoading()) left_->setCurrentIndex(0);
    else left_->setCurrentWidget(configured ? static_cast<QWidget*>(form_) : noKey_);
}

void DirectionsDialog::openSettings() {
    // Fetched before the dialog closes, so that nothing of the dialog is used after reject.
    AppRouter& router = uses_.appRouter();
    reject();
    router.go(QStringLiteral("/settings"));
}

QCoro::Task<void> DirectionsDialog::show(const DirectionsUses& uses, QWidget* context) {
    QWidget* over = context ? context->window() : nullptr;
    // The parent window owns the dialog and may delete it early; the guarded pointer then turns
    // null instead of dangling.
    QPointer<DirectionsDialog> dialog = new DirectionsDialog(uses, over);
    // Dropped once closed: the next opening starts from an empty state.
    co_await ui::awaitAnswer(dialog.data());
}

}  // namespace vepra
