#pragma once

#include "failures/toolchain_failures.h"
#include "features/devices/presentation/tailed_row.h"
#include "features/toolchain/data/host_platform.h"
#include "features/toolchain/domain/toolchain_status.h"
#include "ui/widgets/card_frame.h"
#include "ui/widgets/status_pill.h"

#include <QCoro/QCoroTask>

#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vepra {

class Toolchain;

// One outside tool: name over description and, when known, the detail (selectable, left to
// right); then its status pill and an optional button.
class ToolRow : public TailedRow {
    Q_OBJECT
public:
    struct Content {
        QString name;
        QString description;
        std::optional<QString> detail;
        QString status;
        ui::PillTone tone = ui::PillTone::neutral;
        bool first = false;
    };

    // Takes `button` (may be null) into the row.
    ToolRow(const Content& content, QPushButton* button, QWidget* parent = nullptr);

    const Content& content() const { return content_; }
    QPushButton* button() const { return button_; }
    QLabel* detailLabel() const { return detail_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Content content_;
    QPushButton* button_;
    QLabel* detail_ = nullptr;
};

// The computer's tools: Python, pymobiledevice3, the iOS tunnel and adb, with Install and Start.
// Both buttons share one busy flag, which every end of an action clears.
class ThisMacCard : public ui::CardFrame {
    Q_OBJECT
public:
signals:
    // A row's own Check again.
    void checkRequested();

public:
    ThisMacCard(Toolchain& toolchain, QWidget* parent = nullptr);

    // Rebuilds the rows when the status (or, with `force`, the language) changed.
    void setStatus(const ToolchainStatus& status, bool force = false);
    // Whether a listed iPhone is on iOS 17.0 to 17.3, the only ones the tunnel service serves.
    void setTunnelNeeded(bool needed);
    bool tunnelNeeded() const { return tunnelNeeded_; }
    // What pymobiledevice3 said when it could not reach the iPhone service; with a text the card
    // has a row for the service and what to do about it.
    void setIphoneServiceFailure(const std::optional<QString>& toolText);
    const std::optional<ToolchainStatus>& status() const { return status_; }
    bool busy() const { return busy_; }

    // The rows in order: Python 3, pymobiledevice3, the iPhone service while it is missing, iOS
    // tunnel, adb.
    QList<ToolRow*> rows() const { return rows_; }
    // The row for a missing iPhone service on `platform`: usbmuxd on Linux, Apple's device service
    // on Windows, with how to get it running and the tool's words.
    static ToolRow::Content iphoneServiceRow(HostPlatform platform, const QString& toolText);
    // The Python row's words when none is found: python.org on Windows, the Debian packages on
    // Linux.
    static QString noPythonText(HostPlatform platform);
    // The adb row's words when it is not found: where to get the platform tools and the folder
    // of `searchPath` where they are looked for.
    static QString noAdbText(HostPlatform platform, const QStringList& searchPath);
    QPushButton* installButton() const { return install_; }
    QPushButton* startButton() const { return start_; }
    // "Check again" on the Python row while no Python is found; else null.
    QPushButton* checkPythonButton() const { return checkPython_; }

    // The first four lines of a tool's output, as the snack shows it.
    static QString snackText(const QString& output);
    // What the snack says of a failed step: a failure the table knows in the language; the
    // tool's own words as they came, in Persian under a sentence saying what did not happen.
    static QString failureSnackText(failures::ToolStep step, const QString& output);
    enum class Action { install, tunnel };

    // Install and Start, as their buttons run them.
    QCoro::Task<void> install();
    QCoro::Task<void> startTunnel();

private:
    QCoro::Task<void> run(Action kind, QCoro::Task<std::optional<QString>> action);
    void setBusy(bool busy);
    void rebuild();

    Toolchain& toolchain_;
    QVBoxLayout* column_;
    std::optional<ToolchainStatus> status_;
    bool busy_ = false;
    // The last install failed: the row says so until the next try.
    bool installFailed_ = false;
    bool tunnelNeeded_ = false;
    std::optional<QString> iphoneServiceFailure_;
    QList<ToolRow*> rows_;
    QPushButton* install_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* checkPython_ = nullptr;
};

}  // namespace vepra
