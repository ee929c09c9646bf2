// Windows: without a CA file of its own, the broker's TLS trusts what the system trusts, its ROOT
// store. Run beside a real TLS broker on this machine (scripts/wine_tls_broker.sh, under wine):
// one listener's certificate comes from a CA among the system's roots, the other's from a CA
// nobody trusts.
#include "morvek_push_desktop/broker/connection.h"
#include "testing/fake_push_timers.h"
#include "testing/run_task.h"

#include <optional>
#include <vector>

#include <gtest/gtest.h>

#ifdef Q_OS_WIN

namespace morvek_push {
namespace {

using testing_support::FakePushTimers;
using testing_support::waitUntil;

struct StoreCount {
    int code;
    QString reason;
    int port;
    bool operator==(const StoreCount&) const = default;
};

// One connection to the broker's TLS listener on `port`, trusting only the system: connected
// without a count, or the count of its failure.
std::optional<StoreCount> systemTrustOutcome(quint16 port) {
    std::vector<MorvekPushConnectionState> states;
    std::vector<StoreCount> counts;
    auto timers = std::make_shared<FakePushTimers>(0.0);
    PushConnectionOptions options;
    options.clientId = QStringLiteral("rp_roots");
    options.registration = Registration{QStringLiteral("d"),
                                        QStringLiteral("s"),
                                        QStringLiteral("a"),
                                        QStringLiteral("good-token"),
                                        {{QStringLiteral("localhost"), port, true}}};
    options.onState = [&](MorvekPushConnectionState s) { states.push_back(s); };
    options.onCount = [&](int code, const QString& reason, int p) { counts.push_back({code, reason, p}); };
    options.timers = timers;
    PushConnection connection(options);
    connection.start();
    const auto connected = [&] { return !states.empty() && states.back() == MorvekPushConnectionState::connected; };
    const bool settled = waitUntil([&] { return connected() || !timers->requested.empty(); });
    const bool wasConnected = connected();
    connection.stop();
    EXPECT_TRUE(settled);
    if (wasConnected) {
        EXPECT_TRUE(counts.empty());
        return std::nullopt;
    }
    if (counts.empty()) return StoreCount{0, QStringLiteral("neither connected nor counted"), port};
    return counts.front();
}

TEST(WindowsRootStore, TheBrokerIsTrustedThroughTheSystemsRootStore) {
    const quint16 trusted = static_cast<quint16>(qEnvironmentVariableIntValue("VEPRA_TLS_BROKER_TRUSTED_PORT"));
    const quint16 stranger = static_cast<quint16>(qEnvironmentVariableIntValue("VEPRA_TLS_BROKER_STRANGER_PORT"));
    if (!trusted || !stranger) GTEST_SKIP() << "needs a TLS broker beside it (scripts/wine_tls_broker.sh)";
    EXPECT_EQ(systemTrustOutcome(stranger), (StoreCount{1005, QStringLiteral("cert"), stranger}))
        << "a CA the system does not trust";
    if (qEnvironmentVariable("VEPRA_TLS_BROKER_CA_IN_ROOTS") != QLatin1String("1")) {
        GTEST_SKIP() << "the broker's CA could not be put among the system's roots here";
    }
    EXPECT_EQ(systemTrustOutcome(trusted), std::nullopt) << "a CA among the system's roots";
}

}  // namespace
}  // namespace morvek_push

#endif
