/*
 * Fallback save dialog: making it succeeds, and the failure comes with the save.
 */
#include "features/routes/application/save_bytes_dialog.h"

#include "foundation/core/errors.h"

namespace vepra {

QCoro::Task<std::optional<QString>> NoSaveBytesDialog::saveBytes(QByteArray, QString) {
    throw foundation::StateError(QStringLiteral("No save dialog is set up in this run"));
    // Not reached, but it makes this a coroutine, so the error travels in the task to whoever
    // awaits it.
    co_return std::nullopt;
}

std::unique_ptr<SaveBytesDialog> makeSaveBytesDialog(ProviderContainer&) {
    return std::make_unique<NoSaveBytesDialog>();
}

}  // namespace vepra
