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
    // What would be dropped: changes to a saved route, which keeps its last saved line, or a
    // drawn route that was never saved, of which nothing stays.
    enum class Subject { savedRoute, newRoute };

    explicit DiscardChangesDialog(QWidget* parent = nullptr, Subject subject = Subject::savedRoute);

    QLabel* titleLabel() const { return title_; }
    QLabel* bodyLabel() const { return body_; }
    QPushButton* keepButton() const { return keep_; }
    QPushButton* discardButton() const { return discard_; }

    // Asks over `context`'s window; true only when the user chose to discard. Escape or closing
    // the question keeps the changes.
    static QCoro::Task<bool> ask(QWidget* context, Subject subject = Subject::savedRoute);

private:
    QLabel* title_;
    QLabel* body_;
    QPushButton* keep_;
    QPushButton* discard_;
};

}  // namespace vepra
