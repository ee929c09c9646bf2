#pragma once

#include "features/toolchain/data/pmd3_locator.h"
#include "features/toolchain/data/process_runner.h"
#include "features/toolchain/domain/pmd3_route.h"
#include "foundation/core/errors.h"
#include "foundation/core/json.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vepra {

// What the helper answered to one request: none, or its error kind (no_usbmuxd, not_paired,
// device_not_found, developer_mode_off, image_offline, image_mount_failed, tunnel_failed,
// tunnel_lost, bad_request, internal) with its text.
struct HelperAnswer {
    std::optional<QString> kind;
    QString text;
    bool ok() const { return !kind; }
};

// The helper could not connect, ended, or did not answer in time; `kind` as in HelperAnswer
// ("ended" and "timeout" for the helper's own ends).
class LocationHelperException : public foundation::Exception {
public:
    LocationHelperException(QString kind, QString text) : Exception(text), kind_(std::move(kind)) {}
    const QString& kind() const { return kind_; }
    QString toString() const override { return kind_ + QStringLiteral(": ") + message(); }

private:
    QString kind_;
};

// The English sentence for a helper's error kind; none of the helper's own text reaches it but
// for the kinds that have nothing better to say (and then its first line only).
QString helperFailureText(const QString& kind, const QString& text);

// How the iPhone helper is started: the private environment's interpreter and the helper's file.
// None where either is missing: the tool's command line is used instead.
using HelperLauncher = std::function<std::optional<ToolCommand>()>;

// The helper beside the program (or in the source tree of a built one), run by the private
// pymobiledevice3 environment.
HelperLauncher installedHelper(Pmd3Locator locator);

// The connect argument for a route: lockdown before iOS 17, the tunnel service for 17.0–17.3,
// the tool's own tunnel from 17.4.
QString helperConnectForm(Pmd3Route route);

// The long-lived iPhone helper: one connection and one location channel, one JSON request a
// line on its input, each answered in order with one line after the phone's reply. It ends
// when its input closes, so it never outlives the program.
class LocationHelper : public QObject {
    Q_OBJECT
public:
    struct Limits {
        // Connecting may first download and mount the developer disk image.
        std::chrono::milliseconds ready{std::chrono::seconds(180)};
        // Only a hang reaches it: a slow tunnel or a busy computer still answers within.
        std::chrono::milliseconds request{std::chrono::seconds(60)};
    };

    // Starts the helper for the phone and waits until its channel is open. Fails with
    // LocationHelperException (the helper's failure, its end, or no ready within the limit)
    // and with ProcessStartException.
    static QCoro::Task<std::unique_ptr<LocationHelper>> start(ProcessRunner& runner, ToolCommand launch, QString udid,
                                                              Pmd3Route route, Limits limits);
    ~LocationHelper() override;

    QCoro::Task<HelperAnswer> set(double lat, double lng);
    QCoro::Task<HelperAnswer> clear();
    QCoro::Task<HelperAnswer> play(QString gpxPath, int from);
    QCoro::Task<HelperAnswer> stop();
    // Says bye and closes the input; the helper ends by itself.
    void close();

    bool running() const;
    qint64 pid() const;

signals:
    // The helper ended without being closed.
    void ended();
    // A played file is played out.
    void playedOut();
    // A play could not go on (the helper ends next when the tunnel was lost).
    void playFailed(const HelperAnswer& failure);
    // Internal: a line was read or the helper ended.
    void heard();

private:
    LocationHelper(std::unique_ptr<RunningProcess> process, Limits limits);
    QCoro::Task<HelperAnswer> request(foundation::Json body);
    void onOutput(const QByteArray& data);
    void onLine(const QByteArray& line);

    std::unique_ptr<RunningProcess> process_;
    Limits limits_;
    QByteArray partial_;
    int nextId_ = 1;
    QHash<int, HelperAnswer> answers_;
    bool ready_ = false;
    std::optional<HelperAnswer> failedToStart_;
    bool closed_ = false;
};

}  // namespace vepra
