#pragma once

#include "features/routes/application/open_bytes_dialog.h"
#include "features/routes/application/save_bytes_dialog.h"

#include <QWidget>

#include <functional>

namespace vepra {

// The window dialogs are opened over, asked at each opening; null opens them on their own.
using DialogParent = std::function<QWidget*()>;

// Qt's file dialogs, opened without a nested event loop: the caller's coroutine waits for the
// dialog's answer while the window goes on working.
class QtOpenBytesDialog final : public OpenBytesDialog {
public:
    explicit QtOpenBytesDialog(DialogParent parent) : parent_(std::move(parent)) {}
    QCoro::Task<std::optional<PickedFile>> openBytes() override;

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
