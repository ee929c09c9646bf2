/*
 * Puts one child into a layout without margins and, in FmtDirection, copies the widget's layout
 * direction into Fmt's flag on construction, on a new child and on a direction change. The flag is
 * shared by the whole process, so with several instances the last one to record decides.
 */
#include "ui/format/fmt_direction.h"

#include "ui/format/fmt.h"

#include <QEvent>
#include <QVBoxLayout>

namespace ui {
namespace {

QVBoxLayout* bareLayout(QWidget* owner) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

}  // namespace

FmtDirection::FmtDirection(QWidget* child, QWidget* parent) : QWidget(parent) {
    bareLayout(this);
    record();
    if (child) setChild(child);
}

void FmtDirection::setChild(QWidget* child) {
    record();
    if (child_) {
        layout()->removeWidget(child_);
        delete child_;
    }
    child_ = child;
    if (child_) layout()->addWidget(child_);
}

void FmtDirection::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LayoutDirectionChange) record();
    QWidget::changeEvent(event);
}

void FmtDirection::record() { Fmt::setRtl(layoutDirection() == Qt::RightToLeft); }

Ltr::Ltr(QWidget* child, QWidget* parent) : QWidget(parent), child_(child) {
    // A direction set explicitly is no longer inherited from the parent, and the child takes it
    // over unless it has one of its own.
    setLayoutDirection(Qt::LeftToRight);
    auto* layout = bareLayout(this);
    if (child_) layout->addWidget(child_);
}

}  // namespace ui
