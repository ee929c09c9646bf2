#pragma once

#include "features/toolchain/data/process_runner.h"
#include "features/toolchain/domain/toolchain_status.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace vepra {

struct ToolchainProbeSettings {
    // Where the tunnel service listens, and how long a connection may take.
    quint16 tunnelPort = 49151;
    std::chrono::milliseconds tunnelTimeout{300};
    // A version command still running after this is killed and counts as not started.
    std::chrono::milliseconds toolTimeout{20000};
};

// Finds the outside tools, asks their versions, tests the tunnel service, starts it and installs
// pymobiledevice3. Keeps nothing between calls.
class ToolchainProbe {
public:
    explicit ToolchainProbe(ProcessRunner& runner, ToolchainProbeSettings settings = {});
    virtual ~ToolchainProbe() = default;

    virtual QCoro::Task<ToolchainStatus> check();
    // The run result of the elevated start; a start failure passes on.
    virtual QCoro::Task<ProcessResult> startTunnel();
    // The run result of pip; a start failure passes on.
    virtual QCoro::Task<ProcessResult> installPymobiledevice3();

    // The first dotted number (digits and at least one ".digits") anywhere in the text.
    static std::optional<QString> firstVersion(const QString& text);

private:
    QCoro::Task<ToolInfo> probe(std::optional<QString> path, QStringList arguments, bool searchStderr);
    QCoro::Task<std::optional<ProcessResult>> safeRun(QString executable, QStringList arguments);
    QCoro::Task<bool> tunnelRunning();

    ProcessRunner& runner_;
    ToolchainProbeSettings settings_;
};

}  // namespace vepra
