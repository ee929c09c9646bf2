/*
 * Floats one message at a time over the bottom of its page: showMessage fills the label, sizes and
 * places the box and starts the timer that empties and hides it, while an event filter on the page
 * keeps it in place.
 */
#include "ui/widgets/message_area.h"

#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

namespace ui {

MessageArea::MessageArea(QWidget* page) : QWidget(page) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A QWidget subclass paints a style sheet's background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("ui--MessageArea { background: %1; border-radius: 8px; }").arg(AppColors::hex(AppColors::ink)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    label_ = new QLabel(this);
    label_->setFont(AppTypography::body().withSize(14).font());
    QPalette p = label_->palette();
    p.setColor(QPalette::WindowText, AppColors::color(AppColors::white));
    label_->setPalette(p);
    row->addWidget(label_);
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] {
        label_->clear();
        hide();
    });
    // Hidden explicitly, so that showing the page does not show an empty box with it.
    hide();
    if (page) page->installEventFilter(this);
}

void MessageArea::showMessage(const QString& text, std::chrono::milliseconds duration) {
    label_->setText(text);
    adjustSize();
    place();
    show();
    raise();
    // Starting a running timer begins it anew, so a message that replaces another gets its full
    // time.
    timer_->start(duration);
}

QString MessageArea::currentMessage() const { return isVisible() ? label_->text() : QString(); }

void MessageArea::place() {
    if (!parentWidget()) return;
    const QSize hint = sizeHint();
    const QRect page = parentWidget()->rect();
    // Centred, 16 above the bottom edge: a 200 by 40 box on a 400 by 600 page goes to (100, 544).
    setGeometry((page.width() - hint.width()) / 2, page.height() - hint.height() - 16, hint.width(), hint.height());
}

bool MessageArea::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) place();
    return QWidget::eventFilter(watched, event);
}

MessageArea* MessageArea::of(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* area = w->findChild<MessageArea*>(QString(), Qt::FindDirectChildrenOnly)) return area;
    }
    return nullptr;
}

}  // namespace ui
