#pragma once

#include "route_core/library/saved_route.h"

#include <QCoro/QCoroTask>
#include <QDialog>

class QLabel;
class QPushButton;

namespace vepra {

// The question before a route is deleted: its name in the title, what deleting does, and
// Cancel before Delete.
class DeleteRouteDialog : public QDialog {
    Q_OBJECT
public:
    explicit DeleteRouteDialog(const route_core::SavedRoute& route, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* bodyLabel() const { return body_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* deleteButton() const { return delete_; }

    // Asks over `context`'s window; true only on an explicit Delete. Escape or closing the
    // question keeps the route.
    static QCoro::Task<bool> ask(QWidget* context, route_core::SavedRoute route);

private:
    QLabel* title_;
    QLabel* body_;
    QPushButton* cancel_;
    QPushButton* delete_;
};

}  // namespace vepra
