/*
 * Turns a dialog's finished signal into a coroutine result, checking the pointer again after the
 * wait because the dialog may be gone by then.
 */
#include "ui/widgets/awaited_dialog.h"

#include <QCoro/QCoroSignal>
#include <QDialog>

namespace ui {

QCoro::Task<std::optional<int>> awaitAnswer(QPointer<QDialog> dialog) {
    if (!dialog) co_return std::nullopt;
    dialog->open();
    auto finished = qCoro(dialog.data(), &QDialog::finished);
    const int result = co_await std::move(finished);
    if (!dialog) co_return std::nullopt;
    dialog->deleteLater();
    co_return result;
}

}  // namespace ui
