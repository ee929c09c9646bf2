/*
 * Keeps the program running behind a tray icon by turning a close of the main window into a hide.
 * enable() installs the close filter, builds the icon and its menu, then waits for the start-up
 * entry to be written. ready_ permits showing and hiding, while enabled_ decides whether a close
 * hides, which is why Quit clears it before closing the window. Showing and hiding both report
 * through the visibility callback.
 */
#include "morvek_push_desktop/background/desktop_background.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

#include <cstdio>

namespace morvek_push {

DesktopBackground::DesktopBackground(QWidget* window, DesktopBackgroundOptions options, QObject* parent)
    : QObject(parent), window_(window), options_(std::move(options)) {}

// window_ is null if the window died first. The menu is deleted by hand because the tray icon does
// not own its context menu; the icon itself is a child of this object.
DesktopBackground::~DesktopBackground() {
    if (window_) window_->removeEventFilter(this);
    delete menu_;
}

bool DesktopBackground::startedHidden(const QStringList& arguments) {
    return arguments.contains(QStringLiteral("--hidden"));
}

void DesktopBackground::print(const QString& line) const {
    if (options_.print) {
        options_.print(line);
        return;
    }
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

// May be called again: the icon is kept, the menu is rebuilt with the new labels, and Qt does not
// install the same filter twice.
QCoro::Task<void> DesktopBackground::enable(QString appName, QString openLabel, QString quitLabel, QString tooltip) {
    QPointer<DesktopBackground> self(this);
    openLabel_ = openLabel;
    quitLabel_ = quitLabel;
    const bool available = options_.trayAvailable ? options_.trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
    if (!available || !window_) throw NoTrayException();
    ready_ = true;
    // A close request now only raises the close event; the filter decides.
    window_->installEventFilter(this);
    // Otherwise Qt could end the event loop once no window is visible.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) app->setQuitOnLastWindowClosed(false);

    // Made once, so a repeated enable() does not connect the click handler a second time.
    if (!tray_) {
        tray_ = new QSystemTrayIcon(this);
        QObject::connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) show();
        });
    }
    tray_->setIcon(options_.icon);
    tray_->setToolTip(tooltip);
    delete menu_;
    menu_ = new QMenu;
    // A single "&" in menu text marks a shortcut letter, so it is doubled: "Files & Mail" is
    // passed as "Files && Mail" and shows as written.
    QAction* open = menu_->addAction(QString(openLabel_).replace(QLatin1Char('&'), QStringLiteral("&&")));
    open->setObjectName(QStringLiteral("open"));
    menu_->addSeparator();
    QAction* quit = menu_->addAction(QString(quitLabel_).replace(QLatin1Char('&'), QStringLiteral("&&")));
    quit->setObjectName(QStringLiteral("quit"));
    QObject::connect(open, &QAction::triggered, this, [this] { onTrayMenuItemClick(QStringLiteral("open")); });
    QObject::connect(quit, &QAction::triggered, this, [this] { onTrayMenuItemClick(QStringLiteral("quit")); });
    tray_->setContextMenu(menu_);
    tray_->show();
    // Set once the icon can bring the window back, and before the wait below, so a close already
    // hides while the start-up entry is being written.
    enabled_ = true;

    auto startup = setLaunchAtStartup(appName);
    co_await std::move(startup);
    Q_UNUSED(self);
}

// Catches everything, so tray mode stays on when the entry cannot be written; a run from a build
// folder ends here with NotInstalledException and one printed line.
QCoro::Task<void> DesktopBackground::setLaunchAtStartup(QString appName) {
    try {
        if (options_.launchAtStartup) {
            auto writing = options_.launchAtStartup(appName);
            co_await std::move(writing);
        } else {
            Autostart autostart(appName, QCoreApplication::applicationFilePath());
            auto writing = autostart.enable();
            co_await std::move(writing);
        }
    } catch (...) {
        print(QStringLiteral("MorvekPush: launch at startup not changed (%1)")
                  .arg(foundation::describeException(std::current_exception())));
    }
}

void DesktopBackground::sayHideNote() {
    if (hideNoteDone_ || hideNote_.text.isEmpty()) return;
    // Set before the callbacks run, so a failing one is not tried again at the next close. An
    // empty note returns earlier and leaves the flag clear, so a note set later can still be said.
    hideNoteDone_ = true;
    try {
        if (hideNote_.said && hideNote_.said()) return;
        if (options_.showMessage) {
            options_.showMessage(hideNote_.title, hideNote_.text);
        } else if (tray_) {
            tray_->showMessage(hideNote_.title, hideNote_.text, options_.icon);
        }
        // Reached only if showing did not throw, so a failed message is not remembered as said.
        if (hideNote_.remember) hideNote_.remember();
    } catch (...) {
    }
}

// An exception from the callback stops here and cannot travel into Qt's event handling.
void DesktopBackground::tell(bool visible) {
    if (!visibility_) return;
    try {
        visibility_(visible);
    } catch (...) {
    }
}

void DesktopBackground::show() {
    if (!ready_ || !window_) return;
    // Clears only the minimized bit, so a maximized window comes back maximized.
    window_->setWindowState((window_->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window_->show();
    window_->raise();
    window_->activateWindow();
    tell(true);
}

QCoro::Task<void> DesktopBackground::showWindow() {
    show();
    co_return;
}

QCoro::Task<void> DesktopBackground::hideWindow() {
    // Before enable() has found a tray this does nothing, since no icon could bring the window
    // back.
    if (ready_ && window_) {
        window_->hide();
        tell(false);
    }
    co_return;
}

void DesktopBackground::onTrayMenuItemClick(const QString& key) {
    if (key == QLatin1String("open")) {
        show();
    } else if (key == QLatin1String("quit")) {
        // Cleared first, or the filter would turn the close below into another hide.
        enabled_ = false;
        if (tray_) tray_->hide();
        if (window_) window_->close();
        if (options_.quit) {
            options_.quit();
        } else {
            QCoreApplication::exit(0);
        }
    }
}

// Ignoring the event refuses the close, and returning true keeps it from the window's own handler.
// After Quit, or for other events, the default handling applies.
bool DesktopBackground::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Close && enabled_) {
        event->ignore();
        window_->hide();
        tell(false);
        sayHideNote();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace morvek_push
