/*
 * Turns a caught exception into a log line, a report and, where a snack bar can be found, a
 * message to the user. Logging and reporting come before the context check, so a failure whose
 * widget is gone is still recorded.
 */
#include "shell/frame/guarded.h"

#include "foundation/core/errors.h"
#include "foundation/events/app_errors.h"
#include "l10n/app_labels.h"
#include "shell/overlay/snack_host.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcGuarded, "vepra.guarded")

namespace vepra {

QString genericFailureText() {
    return T(QStringLiteral("Something went wrong. Try again."), QStringLiteral("مشکلی پیش آمد. دوباره امتحان کنید."));
}

void showFailure(const QString& area, const QPointer<QWidget>& context, const std::exception_ptr& error) noexcept {
    try {
        qCWarning(lcGuarded).noquote() << area << foundation::describeException(error);
        foundation::AppErrors::report(error, std::nullopt, area);
        if (!context) return;
        QString text = genericFailureText();
        try {
            // Throwing again is how the stored exception's type is told; any other type keeps the
            // generic text.
            std::rethrow_exception(error);
        } catch (const foundation::Exception& e) {
            text = AppLabels::shownMessage(AppLocalizations::current(), e.message());
        } catch (...) {
        }
        if (SnackHost* snacks = SnackHost::of(context)) snacks->show(text);
    } catch (...) {
        // Showing a failure must never fail in turn.
    }
}

}  // namespace vepra
