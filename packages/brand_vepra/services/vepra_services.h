#pragma once

#include "morvek_auth/auth/auth_storage.h"
#include "morvek_auth/auth/morvek_auth.h"
#include "morvek_trace/reporter/morvek_trace.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace brand_vepra {

// The reporter's configuration from the build settings (key and origin), release and all.
morvek_trace::MorvekTraceConfig defaultTraceConfig();

// What the start-up reaches outside itself; every default is the real one.
struct VepraServicesOptions {
    std::optional<morvek_trace::MorvekTraceConfig> traceConfig;  // none: defaultTraceConfig()
    morvek_trace::MorvekTraceEnvironment traceEnvironment;
    morvek_auth::MorvekAuthOptions authOptions;  // empty key and origin: the build settings
    std::optional<QString> supportFolder;        // none: the application support folder
    // The session storage over the session file; none: the protected session file.
    std::function<std::shared_ptr<morvek_auth::MorvekAuthStorage>(const QString& file)> sessionStorage;
    // Diagnostic lines; none: standard error.
    std::function<void(const QString& line)> print;
    // Told once the start has failed, right after its line is printed.
    std::function<void()> startFailed;
};

// The brand's start-up around the application: the reporter and its guarded zone, the report
// tags and sinks, the sign-in client with its protected session, the e-mail account, the
// application root and one sign-in attempt. Statics only: one run per process.
class VepraServices {
public:
    static inline const QString traceRelease = QStringLiteral("vepra-windows@1.0.2+24");
    static inline const QString version = QStringLiteral("1.0.2+24");

    // Awaits the application root (and starts the push client) and gives the root to show.
    using Builder = std::function<QCoro::Task<QWidget*>()>;

    // Completes when the reporter's start-up has completed.
    static QCoro::Task<void> run(Builder builder, VepraServicesOptions options = {});

    // The user id known once the first sign-in attempt of the run has ended, or none; waits at
    // most `limit` (then none). The same answer before and after completion.
    static QCoro::Task<std::optional<QString>> signedInUser(std::chrono::milliseconds limit);
    static bool signedInCompleted();
    // The sign-in client's current access token; throws StateError before the client exists.
    static QCoro::Task<std::optional<QString>> userToken();

    // The brand logo at `size` + 6 pixels square.
    static QWidget* logo(int size);

    // Whether the run stopped before the root was shown; the entry point then exits with 1.
    static bool startFailed();
    // What the failed start printed inside "Vepra: start failed (...)", or empty.
    static QString startFailure();
    // The root that was shown, or null.
    static QWidget* shownRoot();

    static void resetForTesting();

private:
    static QCoro::Task<void> body(Builder builder, std::shared_ptr<VepraServicesOptions> options);
    static QCoro::Task<void> installAccount(QString supportFolder);
    static QCoro::Task<void> signInOnce(std::shared_ptr<VepraServicesOptions> options);
    static void completeSignedIn();
};

}  // namespace brand_vepra
