#include "shell/overlay/root_overlay.h"

#include "shell/overlay/snack_host.h"

#include <QChildEvent>
#include <QEvent>
#include <QRegion>

namespace vepra {

RootOverlay::RootOverlay(QWidget* host) : QWidget(host) {
    setObjectName(QStringLiteral("rootOverlay"));
    setAttribute(Qt::WA_NoSystemBackground);
    host->installEventFilter(this);
    setGeometry(host->rect());
    snacks_ = new SnackHost(this);
    track(snacks_);
    updateShape();
}

void RootOverlay::addEntry(QWidget* entry, bool fill) {
    entry->setParent(this);
    entries_.append(entry);
    if (fill) {
        filled_.append(entry);
        entry->setGeometry(rect());
    }
    track(entry);
    entry->show();
    // The snack bar stays above every entry.
    snacks_->raise();
    updateShape();
}

void RootOverlay::removeEntry(QWidget* entry) {
    entries_.removeAll(entry);
    filled_.removeAll(entry);
    if (entry && entry->parent() == this) {
        entry->hide();
        entry->setParent(nullptr);
    }
    updateShape();
}

QList<QWidget*> RootOverlay::entries() const {
    QList<QWidget*> out;
    for (const auto& e : entries_) {
        if (e) out.append(e);
    }
    return out;
}

void RootOverlay::track(QWidget* child) { child->installEventFilter(this); }

bool RootOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        for (const auto& e : filled_) {
            if (e) e->setGeometry(rect());
        }
        raise();
        updateShape();
    } else if (watched != parentWidget()) {
        switch (event->type()) {
            case QEvent::ShowToParent:
            case QEvent::HideToParent:
            case QEvent::Move:
            case QEvent::Resize: updateShape(); break;
            default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool RootOverlay::event(QEvent* event) {
    if (event->type() == QEvent::ChildRemoved) {
        auto* child = static_cast<QChildEvent*>(event)->child();
        entries_.removeAll(nullptr);
        filled_.removeAll(nullptr);
        if (child && child->isWidgetType()) {
            entries_.removeAll(static_cast<QWidget*>(child));
            filled_.removeAll(static_cast<QWidget*>(child));
        }
        updateShape();
    }
    return QWidget::event(event);
}

void RootOverlay::updateShape() {
    // Only the visible entries take the mouse; an overlay with none is hidden, as an empty mask
    // would mean no mask at all.
    QRegion shape;
    for (QObject* o : children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w && !w->isHidden()) shape += w->geometry();
    }
    if (shape.isEmpty()) {
        hide();
        return;
    }
    setMask(shape);
    raise();
    show();
}

RootOverlay* RootOverlay::of(const QWidget* widget) {
    // A dialog finds the overlay of the window it was opened over.
    for (const QWidget* window = widget ? widget->window() : nullptr; window;
         window = window->parentWidget() ? window->parentWidget()->window() : nullptr) {
        if (auto* overlay = window->findChild<RootOverlay*>(QString())) return overlay;
    }
    return nullptr;
}

}  // namespace vepra
