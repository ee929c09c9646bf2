#include "ui/widgets/scroll_body.h"

namespace ui {

ScrollBody::ScrollBody(QWidget* parent) : QScrollArea(parent), content_(new QWidget(this)) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    content_->setAutoFillBackground(false);
    setWidget(content_);
}

}  // namespace ui
