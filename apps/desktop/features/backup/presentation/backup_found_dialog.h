#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

namespace vepra {

// The question the routes page asks when an imported file is a backup: restore it, or not.
// Restoring only adds what is not here yet, and the question says so.
class BackupFoundDialog : public QDialog {
    Q_OBJECT
public:
    BackupFoundDialog(const QString& fileName, int places, int routes, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* fileLabel() const { return file_; }
    QLabel* bodyLabel() const { return body_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* restoreButton() const { return restore_; }

    // Shows the question over `parent`'s window and answers true only when the user chose to
    // restore; any other way of closing it answers false.
    static QCoro::Task<bool> ask(QWidget* parent, QString fileName, int places, int routes);

private:
    QLabel* title_;
    QLabel* file_;
    QLabel* body_;
    QPushButton* cancel_;
    QPushButton* restore_;
};

}  // namespace vepra
