#pragma once

#include "ui/widgets/guarded.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>

namespace vepra {

// The program's slots use the kit's boundary; what it catches ends in `showFailure` once a
// snack bar exists.
using ui::guarded;

// "Something went wrong. Try again." in the active language: what a failure that is no ordinary
// failure shows.
QString genericFailureText();

// Reports a failure under the area and, while `context` is still shown, puts it in the window's
// snack bar: an ordinary failure (foundation::Exception) as its message in the active language,
// anything else as the generic failure. Never throws.
void showFailure(const QString& area, const QPointer<QWidget>& context, const std::exception_ptr& error) noexcept;

}  // namespace vepra
