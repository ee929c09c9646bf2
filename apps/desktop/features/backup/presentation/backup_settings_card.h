#pragma once

#include "features/backup/presentation/backup_uses.h"
#include "ui/widgets/card_frame.h"

#include <QCoro/QCoroTask>

class QLabel;
class QPushButton;

namespace ui {
class SectionLabel;
}  // namespace ui

namespace vepra {

class BackupService;
class BusySpinner;

// The settings card that backs the whole library up into one file and restores such a file.
// While one of the two runs the card turns its spinner and both buttons wait, so a second
// backup or restore cannot start over the first.
class BackupSettingsCard : public ui::CardFrame {
    Q_OBJECT
public:
    explicit BackupSettingsCard(const BackupUses& uses, QWidget* parent = nullptr);

    QPushButton* backUpButton() const { return backUp_; }
    QPushButton* restoreButton() const { return restore_; }
    bool busy() const { return busy_; }
    BusySpinner* spinner() const { return spinner_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void setBusy(bool busy);
    QCoro::Task<void> run(bool backUp);

    BackupService& service_;
    ui::SectionLabel* title_;
    QLabel* body_;
    QPushButton* backUp_;
    QPushButton* restore_;
    BusySpinner* spinner_;
    bool busy_ = false;
};

}  // namespace vepra
