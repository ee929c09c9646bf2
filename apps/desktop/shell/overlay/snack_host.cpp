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

#include <optional>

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
    dismissWithHidden(nullptr);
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
    // Placed first: over a dialog, placing may make it a window of its own.
    place();
    QWidget::show();
    place();
    raise();
    emit shown(text);
}

void SnackHost::dismissWithHidden(QWidget* widget) {
    if (tiedTo_) tiedTo_->removeEventFilter(this);
    disconnect(tieGone_);
    tiedTo_ = widget;
    if (!widget) return;
    widget->installEventFilter(this);
    tieGone_ = connect(widget, &QObject::destroyed, this, [this] {
        tiedTo_ = nullptr;
        dismiss();
    });
}

void SnackHost::dismiss() {
    dismissWithHidden(nullptr);
    timer_->stop();
    run_ = nullptr;
    persistent_ = false;
    text_->clear();
    hide();
}

QString SnackHost::currentText() const { return isHidden() ? QString() : ui::plainText(text_); }

bool SnackHost::overDialog() const { return objectName() == QStringLiteral("dialogSnackHost"); }

void SnackHost::place() {
    QWidget* host = parentWidget();
    if (!host) return;
    if (!overDialog()) {
        const int width = std::min(kMaxWidth, std::max(200, host->width() - 48));
        const int height = std::max(48, heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height());
        setGeometry((host->width() - width) / 2, host->height() - height - kBottom, width, height);
        return;
    }
    // Over a dialog the snack stands beside the dialog's box, below it or else above it, inside
    // the window the dialog opened over, so it never covers the dialog's buttons. A dialog that
    // leaves no room around it holds the snack at its top, away from its buttons.
    const QWidget* over = host->parentWidget() ? host->parentWidget()->window() : nullptr;
    const QRect area = over ? QRect(over->mapToGlobal(QPoint(0, 0)), over->size()) : QRect();
    const QRect box(host->mapToGlobal(QPoint(0, 0)), host->size());
    const int width = std::min(kMaxWidth, std::max(200, (area.isValid() ? area.width() : host->width()) - 48));
    const int height = std::max(48, heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height());
    constexpr int kGap = 12;
    std::optional<QPoint> outside;
    if (area.isValid()) {
        const int left = area.center().x() - width / 2;
        if (box.bottom() + kGap + height <= area.bottom() - kGap) {
            outside = QPoint(left, box.bottom() + 1 + kGap);
        } else if (box.top() - kGap - height >= area.top() + kGap) {
            outside = QPoint(left, box.top() - kGap - height);
        }
    }
    const bool floating = isWindow();
    if (outside.has_value() != floating) {
        const bool wasShown = !isHidden();
        // A window of its own beside the dialog, above it and still reached while the dialog is modal.
        setWindowFlags(outside ? Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus : Qt::Widget);
        setAttribute(Qt::WA_TranslucentBackground, outside.has_value());
        setAttribute(Qt::WA_ShowWithoutActivating, outside.has_value());
        if (wasShown) QWidget::show();
    }
    if (outside) {
        setGeometry(QRect(*outside, QSize(width, height)));
    } else {
        const int inner = std::min(width, std::max(200, host->width() - 48));
        const int h = std::max(48, heightForWidth(inner) > 0 ? heightForWidth(inner) : sizeHint().height());
        setGeometry((host->width() - inner) / 2, kBottom, inner, h);
    }
    raise();
}

bool SnackHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tiedTo_ && event->type() == QEvent::Hide) {
        dismiss();
        return QWidget::eventFilter(watched, event);
    }
    if (watched == parentWidget() && !isHidden()) {
        switch (event->type()) {
            case QEvent::Resize:
            case QEvent::Move: place(); break;
            // A snack of its own window goes with the dialog it stood beside.
            case QEvent::Hide:
                if (isWindow()) dismiss();
                break;
            default: break;
        }
    }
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
