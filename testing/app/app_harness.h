#pragma once

#include "app/root/main_window.h"
#include "app/root/ostrivel_desktop_app.h"
#include "features/common/application/provider_container.h"
#include "features/routes/application/open_bytes_dialog.h"
#include "features/routes/application/save_bytes_dialog.h"
#include "foundation/account/account_access.h"
#include "shell/platform/open_external.h"
#include "shell/router/desktop_tab.h"
#include "testing/fake_tools.h"
#include "testing/gate.h"
#include "testing/manual_scheduler.h"
#include "testing/recording_error_sink.h"
#include "testing/recording_event_sink.h"
#include "testing/reserved_port.h"
#include "testing/scheduler_clock.h"
#include "ui/l10n/app_language.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

namespace vepra {
class AppLanguageSetting;
class AppRouter;
class DesktopShell;
class SnackHost;
}  // namespace vepra

namespace testing_support {

// Records every address handed to the system's handler.
class FakeExternalOpener final : public vepra::ExternalOpener {
public:
    QCoro::Task<void> open(QString address) override;
    QStringList opened;
    // Fails as a computer without a browser does.
    bool noBrowser = false;
};

// Answers the open dialog with the next queued file; cancels when none is queued. With `hold`
// set, the dialog stays open until that gate opens.
class FakeOpenBytesDialog final : public vepra::OpenBytesDialog {
public:
    QCoro::Task<std::optional<vepra::PickedFile>> openBytes(vepra::FileKind kind) override;
    QList<std::optional<vepra::PickedFile>> answers;
    int asked = 0;
    // What each opening was for.
    QList<vepra::FileKind> kinds;
    Gate* hold = nullptr;
};

// Takes the bytes a save dialog was given; `location` none answers as a cancel.
class FakeSaveDialog final : public vepra::SaveBytesDialog {
public:
    QCoro::Task<std::optional<QString>> saveBytes(QByteArray bytes, QString suggestedName) override;
    std::optional<QString> location = QStringLiteral("/chosen/folder/file");
    QList<QByteArray> saved;
    QStringList suggested;
};

// An account service for the screens: signed out until a sign-in with the expected password.
class FakeAccount final : public foundation::AccountAccess {
public:
    bool available() const override { return true; }
    bool signedIn() const override { return email_.has_value(); }
    std::optional<QString> email() const override { return email_; }
    QCoro::Task<void> signInWithEmail(QString email, QString password) override;
    QCoro::Task<void> sendPasswordReset(QString email) override;
    QCoro::Task<void> signOut() override;

    QString password = QStringLiteral("secret");
    QStringList calls;

private:
    std::optional<QString> email_;
};

// One run of the whole application as the user gets it, over temporary support, documents and
// temporary folders, with fake pymobiledevice3 and adb alone on the tool path, a manual scheduler
// for the holders' timers, the control interface on a free port, the map tiles off and fakes
// behind the picker, opener, location and account seams. The wiring is the application's own
// (`bindApplication`); the fakes go over the seams after it.
//
// Extend it by overriding more providers in `configure` before `start()`, and by adding helpers
// for the flows a screen needs.
class AppHarness {
public:
    struct Options {
        // The notice shows unless it was already acknowledged.
        bool noticeAccepted = true;
        // Written to `language.json` in the language folder before the start; none leaves no file.
        std::optional<QByteArray> languageFile;
        QStringList systemLanguages = {QStringLiteral("en-US")};
        // More overrides, run after the fakes are bound and before the window is built.
        std::function<void(vepra::ProviderContainer&)> configure;
    };

    AppHarness();
    explicit AppHarness(Options options);
    ~AppHarness();
    AppHarness(const AppHarness&) = delete;
    AppHarness& operator=(const AppHarness&) = delete;

    // Builds the window at 1280 by 720 and shows it; true once the first-launch gate answered.
    bool start();

    vepra::ProviderContainer& container() { return *container_; }
    vepra::MainWindow& window() { return *window_; }
    vepra::OstrivelDesktopApp& app() { return *window_->app(); }
    vepra::DesktopShell& shell();
    vepra::AppRouter& router();
    vepra::AppLanguageSetting& language();
    vepra::SnackHost& snacks();

    // Chooses a language as the settings page does and waits for the write.
    void choose(ui::AppLanguage language);
    // Clicks the sidebar item of a tab.
    void clickTab(vepra::DesktopTab tab);
    // Lets queued events and zero-time timers run.
    void settle();

    QString supportPath() const { return support_.path(); }
    QString documentsPath() const { return documents_.path(); }
    // `language.json` where the application keeps it: Documents on Windows, else the support folder.
    QString languagePath() const;
    quint16 controlPort() const { return port_; }
    // Where the tunnel service is looked for (the fake one listens there once started).
    quint16 tunnelPort() const { return tunnelPort_; }

    FakeTools& tools() { return tools_; }
    ManualScheduler& scheduler() { return scheduler_; }
    FakeExternalOpener& opener() { return opener_; }
    FakeOpenBytesDialog& openDialog() { return openDialog_; }
    FakeSaveDialog& saveDialog() { return saveDialog_; }
    FakeAccount& account() { return *account_; }
    const QStringList& errors() const { return errors_.reports(); }
    const QStringList& events() const { return events_.names(); }

private:
    Options options_;
    QTemporaryDir support_;
    QTemporaryDir documents_;
    QTemporaryDir tmp_;
    ScopedEnv tmpdir_;
    FakeTools tools_;
    ScopedErrorSink errors_;
    ScopedEventSink events_;
    ManualScheduler scheduler_;
    SchedulerClock clock_{scheduler_};
    FakeExternalOpener opener_;
    FakeOpenBytesDialog openDialog_;
    FakeSaveDialog saveDialog_;
    std::shared_ptr<FakeAccount> account_;
    // Held for the whole run: the application's control server and the tunnel service the fake
    // starts listen there, and before that nothing of another program may answer there.
    ReservedPort controlPort_;
    ReservedPort tunnelPortHold_;
    quint16 port_ = 0;
    quint16 tunnelPort_ = 0;
    std::unique_ptr<vepra::ProviderContainer> container_;
    std::unique_ptr<vepra::MainWindow> window_;
};

}  // namespace testing_support
