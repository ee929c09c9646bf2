#include "ui/widgets/scroll_body.h"

namespace ui {

ScrollBody::ScrollBody(QWidget* parent) : QScrollArea(parent), content_(new QWidget(this)) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setWidget(content_);
    // After setWidget, which turns the content's own background on: the card or page below shows.
    content_->setAutoFillBackground(false);
}

}  // namespace ui
