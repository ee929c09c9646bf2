#pragma once

#include "features/routes/application/open_bytes_dialog.h"
#include "features/routes/application/save_bytes_dialog.h"
#include "shell/platform/file_dialogs.h"

#include <QStringList>

namespace vepra {

// The open dialog's filters, the kind's own first and every file second, in the interface's
// language.
QStringList fileDialogFilters(FileKind kind);

// The file picker's dialogs as Qt's file dialogs over the window.
class QtOpenBytesDialog final : public OpenBytesDialog {
public:
    explicit QtOpenBytesDialog(DialogParent parent) : parent_(std::move(parent)) {}
    QCoro::Task<std::optional<PickedFile>> openBytes(FileKind kind) override;

private:
    DialogParent parent_;
};

class QtSaveBytesDialog final : public SaveBytesDialog {
public:
    explicit QtSaveBytesDialog(DialogParent parent) : parent_(std::move(parent)) {}
    // Writes through the atomic write, so a failed write never leaves a cut-off file.
    QCoro::Task<std::optional<QString>> saveBytes(QByteArray bytes, QString suggestedName) override;

private:
    DialogParent parent_;
};

}  // namespace vepra
