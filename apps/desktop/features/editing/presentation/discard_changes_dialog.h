#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>

class QLabel;
class QPushButton;

namespace vepra {

// The question before unsaved changes to a route's line are dropped.
class DiscardChangesDialog : public QDialog {
    Q_OBJECT
public:
    explicit DiscardChangesDialog(QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* bodyLabel() const { return body_; }
    QPushButton* keepButton() const { return keep_; }
    QPushButton* discardButton() const { return discard_; }

    // Asks over `context`'s window; true only when the user chose to discard. Escape or closing
    // the question keeps the changes.
    static QCoro::Task<bool> ask(QWidget* context);

private:
    QLabel* title_;
    QLabel* body_;
    QPushButton* keep_;
    QPushButton* discard_;
};

}  // namespace vepra
