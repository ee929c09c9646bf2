#include "shell/overlay/modal_backdrop.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPainter>

namespace vepra {

ModalBackdrop::ModalBackdrop(QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("modalBackdrop"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    window->installEventFilter(this);
    qApp->installEventFilter(this);
}

ModalBackdrop* ModalBackdrop::of(const QWidget* widget) {
    const QWidget* window = widget ? widget->window() : nullptr;
    return window ? window->findChild<ModalBackdrop*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

bool ModalBackdrop::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == parentWidget()) {
        if (type == QEvent::Resize && !isHidden()) setGeometry(parentWidget()->rect());
        return false;
    }
    if (type != QEvent::Show && type != QEvent::Hide) return false;
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (!dialog) return false;
    // Kept by the events alone: while the window is destroyed its children are not to be walked.
    if (type == QEvent::Show && dialog->isModal() && dialog->parentWidget() &&
        dialog->parentWidget()->window() == parentWidget()) {
        shown_.insert(dialog);
    } else {
        shown_.remove(dialog);
    }
    // At once, so a dialog that pictures the window behind it on showing sees the shade.
    follow();
    return false;
}

void ModalBackdrop::follow() {
    const bool any = !shown_.isEmpty();
    if (any) {
        setGeometry(parentWidget()->rect());
        raise();
    }
    if (any == isHidden()) setVisible(any);
}

void ModalBackdrop::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), shade());
}

}  // namespace vepra
