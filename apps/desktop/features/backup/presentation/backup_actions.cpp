/*
 * Runs a backup or a restore for a screen and turns its outcome into a snack bar message. Each
 * action gathers an `Answer` from the widget first, then awaits the service, and afterwards speaks
 * through that `Answer` without touching the widget again. The two restore actions share one
 * coroutine and differ in the loader they hand it. Failures are reported and shown here and do not
 * travel on to the caller.
 */
#include "features/backup/presentation/backup_actions.h"

#include "features/backup/application/backup_service.h"
#include "features/backup/presentation/backup_texts.h"
#include "foundation/core/errors.h"
#include "foundation/events/app_errors.h"
#include "l10n/app_labels.h"
#include "shell/frame/guarded.h"
#include "shell/overlay/snack_host.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace vepra {
namespace {

const QString kArea = QStringLiteral("backup");

// What a screen needs to answer after a wait, taken before it.
struct Answer {
    // Becomes null when the snack host is destroyed during the wait, which turns `show` into a
    // no-op.
    QPointer<SnackHost> snacks;
    // A plain pointer, so the object behind it has to outlive the wait.
    const AppLocalizations* l10n;
    QString app;

    explicit Answer(QWidget* context)
        : snacks(context ? SnackHost::of(context) : nullptr),
          l10n(&AppLocalizations::current()),
          app(appName(AppLocalizations::current())) {}

    void show(const QString& text) const {
        if (snacks) snacks->show(text);
    }
};

// A failure's own words for the user: an ordinary failure's message and the missing file of a
// route in the language, anything else as the generic failure.
QString failureText(const AppLocalizations& l10n, const std::exception_ptr& error) {
    try {
        // Rethrowing is how the type behind an `exception_ptr` is recovered. The empty last
        // handler lets anything else fall through to the generic text.
        std::rethrow_exception(error);
    } catch (const foundation::Exception& e) {
        return AppLabels::shownMessage(l10n, e.message());
    } catch (const foundation::StateError& e) {
        return AppLabels::shownMessage(l10n, e.message());
    } catch (...) {
    }
    return genericFailureText();
}

// Both parameters are taken by value so that they live in this coroutine's frame across the wait;
// `load` in particular must stay alive while the task it returned still uses its captures. The
// answer is true only when a result came back. A cancel gives false without a message, a failure
// gives false with one.
QCoro::Task<bool> restoreWith(Answer answer, std::function<QCoro::Task<std::optional<RestoreResult>>()> load) {
    const bool fa = answer.l10n->isFa();
    try {
        auto loading = load();
        const std::optional<RestoreResult> result = co_await std::move(loading);
        if (!result) co_return false;
        answer.show(restoredText(*answer.l10n, *result));
        co_return true;
    } catch (const foundation::FormatException& e) {
        // Bytes that are no readable backup get a text of their own, without the "Restore failed"
        // prefix used below. This handler must stay ahead of the catch-all, which would otherwise
        // take the exception first.
        foundation::reportCurrent(kArea);
        answer.show(backupErrorText(*answer.l10n, answer.app, e.message()));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        foundation::AppErrors::report(error, std::nullopt, kArea);
        answer.show((fa ? QStringLiteral("بازیابی نشد: ") : QStringLiteral("Restore failed: ")) +
                    failureText(*answer.l10n, error));
    }
    co_return false;
}

}  // namespace

QCoro::Task<void> backUpLibrary(QWidget* context, BackupService& service) {
    // `context` is a raw pointer and may dangle after a wait, so it is used only before the first
    // `co_await`.
    if (!context) co_return;
    const Answer answer(context);
    const bool fa = answer.l10n->isFa();
    try {
        auto backingUp = service.backUp();
        const std::optional<QString> name = co_await std::move(backingUp);
        if (!name) co_return;
        answer.show(fa ? *name + QStringLiteral(" ذخیره شد") : QStringLiteral("Saved ") + *name);
    } catch (...) {
        // A route without its source file is a failure of this backup, not of the program.
        const std::exception_ptr error = std::current_exception();
        foundation::AppErrors::report(error, std::nullopt, kArea);
        answer.show((fa ? QStringLiteral("پشتیبان‌گیری نشد: ") : QStringLiteral("Backup failed: ")) +
                    failureText(*answer.l10n, error));
    }
}

QCoro::Task<void> restoreLibrary(QWidget* context, BackupService& service) {
    if (!context) co_return;
    // The service is captured by reference and must outlive the task.
    auto restoring = restoreWith(Answer(context), [&service] { return service.restore(); });
    co_await std::move(restoring);
}

QCoro::Task<bool> restoreFromBytes(QWidget* context, BackupService& service, QByteArray bytes) {
    if (!context) co_return false;
    auto restoring = restoreWith(Answer(context),
                                 [&service, bytes = std::move(bytes)]() -> QCoro::Task<std::optional<RestoreResult>> {
                                     // This lambda is itself a coroutine and reaches `bytes`
                                     // through its closure, which `restoreWith` keeps until it
                                     // finishes. The closure is const, so the array is passed as a
                                     // copy, which is cheap because QByteArray shares its data.
                                     auto r = service.restoreBytes(bytes);
                                     co_return co_await std::move(r);
                                 });
    const bool restored = co_await std::move(restoring);
    co_return restored;
}

}  // namespace vepra
