#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>

#include <optional>

class QDialog;

namespace ui {

// Opens a dialog over its window (`QDialog::open`) and waits for its answer: the result it
// finished with, or none when it went away first. The dialog is deleted once the answer is in,
// on the event loop's next pass, so the caller may still read it right after; not on close,
// since the answer is delivered through it.
QCoro::Task<std::optional<int>> awaitAnswer(QPointer<QDialog> dialog);

}  // namespace ui
