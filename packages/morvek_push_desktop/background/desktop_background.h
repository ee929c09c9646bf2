#pragma once

#include "morvek_push_desktop/background/autostart.h"
#include "morvek_push_desktop/notify/background_window.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace morvek_push {

// No notification area answers (no tray host on Linux), so nothing could bring a hidden window
// back: tray mode is not turned on.
class NoTrayException : public foundation::Exception {
public:
    NoTrayException() : foundation::Exception(QStringLiteral("no notification area is available")) {}
    QString toString() const override { return message(); }
};

struct DesktopBackgroundOptions {
    // Whether a notification area answers; none asks Qt.
    std::function<bool()> trayAvailable;
    QIcon icon;
    // Writes the start-up entry for the application name; none: Autostart of the running program.
    std::function<QCoro::Task<void>(QString applicationName)> launchAtStartup;
    // Diagnostic lines; none: standard error.
    std::function<void(const QString&)> print;
    // Ends the program after "Quit"; none: the event loop ends with code 0.
    std::function<void()> quit;
    // Shows a message at the tray icon; none: the icon's own balloon or notification.
    std::function<void(const QString& title, const QString& text)> showMessage;
};

// Said at the tray icon the first time a close hides the window, so the user knows the program
// went on running there; `said` tells whether an earlier run already said it, `remember` that
// this one did.
struct HideNote {
    QString title;
    QString text;
    std::function<bool()> said;
    std::function<void()> remember;
};

// Tray mode: closing the main window hides it, the notification-area icon brings it back or
// quits, and the program is entered in the user's start-up list.
class DesktopBackground : public QObject, public BackgroundWindow {
    Q_OBJECT
public:
    explicit DesktopBackground(QWidget* window, DesktopBackgroundOptions options = {}, QObject* parent = nullptr);
    ~DesktopBackground() override;

    // Whether the arguments ask to start hidden.
    static bool startedHidden(const QStringList& arguments);

    bool ready() const override { return ready_; }
    bool enabled() const { return enabled_; }
    // Throws NoTrayException when no notification area answers; then nothing changes.
    QCoro::Task<void> enable(QString appName, QString openLabel, QString quitLabel, QString tooltip) override;
    QCoro::Task<void> showWindow() override;
    QCoro::Task<void> hideWindow() override;
    void setVisibilityCallback(std::function<void(bool visible)> callback) override {
        visibility_ = std::move(callback);
    }
    // Never fails: a failure prints one line.
    QCoro::Task<void> setLaunchAtStartup(QString appName);

    void setHideNote(HideNote note) { hideNote_ = std::move(note); }

    // The menu's items by key ("open", "quit"), for the tray and for tests.
    void onTrayMenuItemClick(const QString& key);

    QSystemTrayIcon* trayIcon() const { return tray_; }
    QMenu* menu() const { return menu_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show();
    void tell(bool visible);
    void sayHideNote();
    void print(const QString& line) const;

    QPointer<QWidget> window_;
    DesktopBackgroundOptions options_;
    std::function<void(bool)> visibility_;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* menu_ = nullptr;
    QString openLabel_ = QStringLiteral("Open");
    QString quitLabel_ = QStringLiteral("Quit");
    bool ready_ = false;
    bool enabled_ = false;
    HideNote hideNote_;
    bool hideNoteDone_ = false;
};

}  // namespace morvek_push
