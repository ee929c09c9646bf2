#pragma once

#include <QScrollArea>

namespace ui {

// A page's or a panel's scrolling body: no frame, no sideways scrolling, see-through, and its
// content kept as wide as the view. Lay the body out in `content()`.
class ScrollBody : public QScrollArea {
    Q_OBJECT
public:
    explicit ScrollBody(QWidget* parent = nullptr);

    QWidget* content() const { return content_; }

private:
    QWidget* content_;
};

}  // namespace ui
