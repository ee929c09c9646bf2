#include "shell/overlay/snack_host.h"

#include "shell/frame/guarded.h"
#include "shell/overlay/root_overlay.h"
#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/style_util.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

namespace vepra {
namespace {

constexpr int kMaxWidth = 560;
constexpr int kBottom = 24;

// Outside texts never turn into shortcuts.
QString buttonText(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

}  // namespace

SnackHost::SnackHost(QWidget* parent) : QWidget(parent) {
    // From the first snack bar on, a guarded failure also says so in the window it came from.
    ui::setFailureHandler(&showFailure);
    setObjectName(QStringLiteral("snackHost"));
    auto* row = new QHBoxLayout(this);
    // 16 before the text and 8 after the buttons, in the reading direction.
    ui::setReadingMargins(row, 16, 10, 8, 10);
    row->setSpacing(8);
    text_ = ui::textLabel(QString(), ui::AppTypography::body().withSize(14).withColor(ui::AppColors::white), this);
    text_->setWordWrap(true);
    row->addWidget(text_, 1);
    action_ = new QPushButton(this);
    action_->setObjectName(QStringLiteral("snackAction"));
    action_->setFlat(true);
    action_->setCursor(Qt::PointingHandCursor);
    action_->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; font-weight: 600; padding: 4px 8px; }")
                               .arg(ui::AppColors::hex(ui::AppColors::snackAction)));
    row->addWidget(action_);
    close_ = new QPushButton(QStringLiteral("✕"), this);
    close_->setObjectName(QStringLiteral("snackClose"));
    close_->setFlat(true);
    close_->setCursor(Qt::PointingHandCursor);
    close_->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 4px 8px; }")
                              .arg(ui::AppColors::hex(ui::AppColors::white)));
    row->addWidget(close_);
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &SnackHost::dismiss);
    connect(close_, &QPushButton::clicked, this, &SnackHost::dismiss);
    connect(action_, &QPushButton::clicked, this, [this] {
        auto run = std::move(run_);
        dismiss();
        if (run) guarded(QStringLiteral("snack action"), nullptr, run);
    });
    if (parent) parent->installEventFilter(this);
    hide();
}

void SnackHost::show(const QString& text) { show(text, std::nullopt, false); }

void SnackHost::show(const QString& text, std::optional<Action> action, bool persistent) {
    text_->setText(text);
    ui::followDirection(text_);
    run_ = action ? action->run : std::function<void()>();
    action_->setText(action ? buttonText(action->label) : QString());
    action_->setVisible(action.has_value());
    persistent_ = persistent || action.has_value();
    close_->setVisible(persistent_);
    if (persistent_) {
        timer_->stop();
    } else {
        timer_->start(kDuration);
    }
    QWidget::show();
    place();
    raise();
    emit shown(text);
}

void SnackHost::dismiss() {
    timer_->stop();
    run_ = nullptr;
    persistent_ = false;
    text_->clear();
    hide();
}

QString SnackHost::currentText() const { return isHidden() ? QString() : ui::plainText(text_); }

void SnackHost::place() {
    QWidget* host = parentWidget();
    if (!host) return;
    const int width = std::min(kMaxWidth, std::max(200, host->width() - 48));
    const int height = std::max(48, heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height());
    setGeometry((host->width() - width) / 2, host->height() - height - kBottom, width, height);
}

bool SnackHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && !isHidden()) place();
    return QWidget::eventFilter(watched, event);
}

void SnackHost::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(ui::roundedPath(QRectF(rect()), 8), ui::AppColors::color(ui::AppColors::ink));
}

SnackHost* SnackHost::of(const QWidget* widget) {
    // The message shows over whatever window is on top: a modal dialog over the page, or the
    // shown dialog the widget itself is in, gets a snack bar of its own; a hidden or plain
    // window leaves it to the overlay of the window below.
    QWidget* top = QApplication::activeModalWidget();
    if (!top || !top->isVisible()) top = widget ? widget->window() : nullptr;
    if (top && top->isVisible() && !top->findChild<RootOverlay*>(QString(), Qt::FindDirectChildrenOnly) &&
        top->parentWidget()) {
        auto* own = top->findChild<SnackHost*>(QStringLiteral("dialogSnackHost"), Qt::FindDirectChildrenOnly);
        if (!own) {
            own = new SnackHost(top);
            own->setObjectName(QStringLiteral("dialogSnackHost"));
        }
        return own;
    }
    RootOverlay* overlay = RootOverlay::of(top && top->isVisible() ? top : widget);
    if (!overlay) overlay = RootOverlay::of(widget);
    return overlay ? overlay->snackHost() : nullptr;
}

}  // namespace vepra
