#pragma once

#include "features/toolchain/data/pmd3_locator.h"
#include "features/toolchain/data/process_runner.h"
#include "features/toolchain/data/python_finder.h"
#include "features/toolchain/data/tunnel_command.h"
#include "features/toolchain/domain/toolchain_status.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace vepra {

struct ToolchainProbeSettings {
    // Where the tunnel service listens, and how long a connection may take.
    quint16 tunnelPort = 49151;
    std::chrono::milliseconds tunnelTimeout{300};
    // How long the service may take to answer its listing once connected.
    std::chrono::milliseconds tunnelAnswerTimeout{3000};
    // A version command still running after this is killed and counts as not started.
    std::chrono::milliseconds toolTimeout{20000};
    // What asks for administrator rights on Linux.
    QString elevator = QStringLiteral("/usr/bin/pkexec");
};

// What the search for a Python found.
struct PythonSearch {
    // The first interpreter that described itself, preferring one pymobiledevice3 supports.
    std::optional<PythonInstall> install;
    // The first launcher found that is not the Store's alias, whether or not it answered.
    std::optional<QString> foundPath;
    // The Store's alias (or the Store's Python) was found and passed over.
    bool sawStoreAlias = false;
};

// The tunnel service's answer on its port.
struct TunnelListing {
    bool answers = false;
    QStringList devices;
};

// Finds the outside tools, asks their versions, asks the tunnel service which phones it
// serves, starts it and installs pymobiledevice3. Keeps nothing between calls.
class ToolchainProbe {
public:
    explicit ToolchainProbe(ProcessRunner& runner, ToolchainProbeSettings settings = {}, Pmd3Locator locator = {});
    virtual ~ToolchainProbe();

    virtual QCoro::Task<ToolchainStatus> check();
    // The run result of the elevated start; a start failure (no pkexec) passes on.
    virtual QCoro::Task<ProcessResult> startTunnel();
    // Makes the application's own environment with the Python found and installs the pinned
    // pymobiledevice3 into it with the environment's pip. The run result of the step that
    // failed (or of pip); a missing or unusable Python gives exit code 1 and a sentence saying
    // so as the error output.
    virtual QCoro::Task<ProcessResult> installPymobiledevice3();
    // What a user can type to run the tunnel service and see why it does not start.
    virtual QString manualTunnelCommand() const;

    QCoro::Task<PythonSearch> findPython();
    QCoro::Task<TunnelListing> tunnelListing();
    // Asks the tunnel service to end (its GET /shutdown, which needs no administrator rights
    // although the service has them); true when it took the request.
    virtual QCoro::Task<bool> shutdownTunnel();

    const Pmd3Locator& locator() const { return locator_; }

    // The first dotted number (digits and at least one ".digits") anywhere in the text.
    static std::optional<QString> firstVersion(const QString& text);
    // The phones a tunnel service listing (the body of GET /) names; none when it is not one.
    static std::optional<QStringList> parseTunnelListing(const QByteArray& json);

private:
    QCoro::Task<ToolInfo> probe(std::optional<ToolCommand> tool, QStringList arguments);
    QCoro::Task<std::optional<ProcessResult>> safeRun(QString executable, QStringList arguments);

    ProcessRunner& runner_;
    ToolchainProbeSettings settings_;
    Pmd3Locator locator_;
    // Cleared when the probe goes: a check still waiting on a tool then ends without it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The release of pymobiledevice3 the install puts in place: the one the application is tested
// against.
QString pinnedPymobiledevice3();

}  // namespace vepra
