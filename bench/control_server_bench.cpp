// The control server under wrk (16 kept-alive connections), next to a minimal QHttpServer and,
// where it is installed, a one-thread libmicrohttpd server in the same run answering the same
// JSON. Each row reports requests per second and the 99th-percentile latency that wrk measured;
// the last lines compare them.
#include "foundation/loopback/control_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include <benchmark/benchmark.h>

#ifdef VEPRA_HAVE_MICROHTTPD
#include <microhttpd.h>
#endif

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <sys/resource.h>

namespace {

using foundation::ControlAnswer;
using foundation::ControlServer;
using foundation::JsonMap;
using foundation::QueryParameters;

struct WrkResult {
    double requestsPerSecond = 0;
    double p99Millis = 0;
    double errors = 0;
    double seconds = 0;
    double requests = 0;
};

// This process' CPU time in user space and in the kernel: the serving thread's, whichever it
// is, as the other threads sleep; wrk's is its own.
struct CpuSeconds {
    double user = 0;
    double system = 0;
};
CpuSeconds processCpu() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

double millisOf(const QString& value, const QString& unit) {
    const double v = value.toDouble();
    if (unit == "us") return v / 1000.0;
    if (unit == "ms") return v;
    if (unit == "s") return v * 1000.0;
    if (unit == "m") return v * 60000.0;
    return v;
}

// Runs wrk against the URL while this thread's event loop keeps serving.
std::optional<WrkResult> runWrk(quint16 port, const QStringList& extra, QString* failure) {
    const QString wrk = QStandardPaths::findExecutable("wrk");
    if (wrk.isEmpty()) {
        *failure = "wrk is not installed";
        return std::nullopt;
    }
    QStringList arguments = QStringList{"-t2", "-c16", "-d2s", "--latency", "--timeout", "5s"} + extra +
                            QStringList{QStringLiteral("http://127.0.0.1:%1/state").arg(port)};
    QString program = wrk;
    // A load generator sharing the server's cores measures its own turns on them, not the
    // server's answers: VEPRA_WRK_CPUS gives wrk cores of its own (a taskset list).
    const QString wrkCpus = qEnvironmentVariable("VEPRA_WRK_CPUS");
    if (!wrkCpus.isEmpty()) {
        program = QStandardPaths::findExecutable("taskset");
        arguments = QStringList{"-c", wrkCpus, wrk} + arguments;
    }
    QProcess process;
    process.start(program, arguments);
    // The server answers on this thread's event loop, which sleeps between its events.
    if (process.state() != QProcess::NotRunning) {
        QEventLoop loop;
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (process.state() != QProcess::NotRunning || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished();
        *failure = "wrk failed: " + QString::fromUtf8(process.readAllStandardError());
        return std::nullopt;
    }
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    WrkResult result;
    const auto rps = QRegularExpression(R"(Requests/sec:\s+([\d.]+))").match(out);
    const auto p99 = QRegularExpression(R"(\n\s+99%\s+([\d.]+)(us|ms|s|m)\b)").match(out);
    const auto span = QRegularExpression(R"((\d+) requests in ([\d.]+)(ms|s|m),)").match(out);
    if (!rps.hasMatch() || !p99.hasMatch()) {
        *failure = "unexpected wrk output: " + out;
        return std::nullopt;
    }
    result.requestsPerSecond = rps.captured(1).toDouble();
    result.p99Millis = millisOf(p99.captured(1), p99.captured(2));
    result.seconds = span.hasMatch() ? millisOf(span.captured(2), span.captured(3)) / 1000.0 : 2.0;
    result.requests = span.hasMatch() ? span.captured(1).toDouble() : 0;
    const auto socketErrors =
        QRegularExpression(R"(Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+))").match(out);
    if (socketErrors.hasMatch()) {
        for (int i = 1; i <= 4; ++i) result.errors += socketErrors.captured(i).toDouble();
    }
    const auto non2xx = QRegularExpression(R"(Non-2xx or 3xx responses: (\d+))").match(out);
    if (non2xx.hasMatch()) result.errors += non2xx.captured(1).toDouble();
    return result;
}

void report(benchmark::State& state, quint16 port, const QStringList& extra) {
    for (auto _ : state) {
        QString failure;
        const CpuSeconds cpuBefore = processCpu();
        const auto result = runWrk(port, extra, &failure);
        const CpuSeconds cpuAfter = processCpu();
        const double user = cpuAfter.user - cpuBefore.user, system = cpuAfter.system - cpuBefore.system;
        if (!result) {
            state.SkipWithError(failure.toStdString().c_str());
            return;
        }
        state.SetIterationTime(result->seconds);
        state.counters["req_per_s"] = result->requestsPerSecond;
        state.counters["p99_ms"] = result->p99Millis;
        state.counters["errors"] = result->errors;
        // The server's own cost, which a loaded machine's lost turns do not change much.
        if (result->requests > 0) {
            state.counters["cpu_us_per_req"] = (user + system) * 1e6 / result->requests;
            state.counters["user_us_per_req"] = user * 1e6 / result->requests;
        }
    }
}

void BM_ControlServer(benchmark::State& state) {
    ControlServer server(
        [](const QString&, const QString&, const QueryParameters&, const JsonMap&) -> QCoro::Task<ControlAnswer> {
            co_return ControlAnswer{JsonMap{{"status", "idle"}}, 200};
        },
        [](foundation::RequestLogEntryPtr) {}, 0);
    bool started = false;
    auto taskBody = [&]() -> QCoro::Task<void> {
        co_await server.start();
        started = true;
    };
    auto task = taskBody();
    if (!started) {
        state.SkipWithError("control server did not start");
        return;
    }
    report(state, server.boundPort(), {});
    auto stopping = server.stop();
}

void startQHttpServer(QHttpServer& server, quint16* port, bool closeEach) {
    server.route("/state", [closeEach] {
        QHttpServerResponse response(QJsonObject{{"status", "idle"}});
        // wrk opens a new connection after every answer that says so.
        if (closeEach) response.setHeader("Connection", "close");
        return response;
    });
    *port = static_cast<quint16>(server.listen(QHostAddress::LocalHost, 0));
}

void BM_QHttpServerKeepAlive(benchmark::State& state) {
    QHttpServer server;
    quint16 port = 0;
    startQHttpServer(server, &port, false);
    report(state, port, {});
}

// The same one-request-per-connection pattern the control server uses.
void BM_QHttpServerConnectionClose(benchmark::State& state) {
    QHttpServer server;
    quint16 port = 0;
    startQHttpServer(server, &port, true);
    report(state, port, {});
}

#ifdef VEPRA_HAVE_MICROHTTPD
// libmicrohttpd answering on one thread of its own (its internal polling thread with epoll),
// connections kept alive as HTTP/1.1 has them.
MHD_Result answerState(void*, MHD_Connection* connection, const char*, const char*, const char*, const char*, size_t*,
                       void** request) {
    // The first call only takes the request: an answer queued before the request is read whole
    // makes libmicrohttpd close the connection after it.
    static int taken = 0;
    if (*request == nullptr) {
        *request = &taken;
        return MHD_YES;
    }
    static const char body[] = R"({"status":"idle"})";
    MHD_Response* response =
        MHD_create_response_from_buffer(sizeof(body) - 1, const_cast<char*>(body), MHD_RESPMEM_PERSISTENT);
    MHD_add_response_header(response, "Content-Type", "application/json");
    const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
    MHD_destroy_response(response);
    return queued;
}

void BM_MicrohttpdOneThread(benchmark::State& state) {
    MHD_Daemon* daemon = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL, 0, nullptr, nullptr,
                                          &answerState, nullptr, MHD_OPTION_CONNECTION_TIMEOUT, 10u, MHD_OPTION_END);
    if (!daemon) {
        state.SkipWithError("libmicrohttpd did not start");
        return;
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT);
    const quint16 port = info ? static_cast<quint16>(info->port) : 0;
    if (port == 0) {
        MHD_stop_daemon(daemon);
        state.SkipWithError("libmicrohttpd gave no port");
        return;
    }
    report(state, port, {});
    MHD_stop_daemon(daemon);
}
BENCHMARK(BM_MicrohttpdOneThread)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif

BENCHMARK(BM_ControlServer)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QHttpServerKeepAlive)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QHttpServerConnectionClose)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Prints the runs as usual, then the control server against the kept-alive QHttpServer.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const std::string name = run.benchmark_name().substr(0, run.benchmark_name().find('/'));
            const auto rate = run.counters.find("req_per_s");
            const auto p99 = run.counters.find("p99_ms");
            const auto cpu = run.counters.find("cpu_us_per_req");
            if (cpu != run.counters.end()) cpus_[name] = cpu->second.value;
            if (rate != run.counters.end()) rates_[name] = rate->second.value;
            if (p99 != run.counters.end()) p99s_[name] = p99->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (rates_.count("BM_ControlServer") && rates_.count("BM_QHttpServerKeepAlive")) {
            std::printf("control server / kept-alive QHttpServer = %.2f (%.0f / %.0f requests per second)\n",
                        rates_["BM_ControlServer"] / rates_["BM_QHttpServerKeepAlive"], rates_["BM_ControlServer"],
                        rates_["BM_QHttpServerKeepAlive"]);
        }
        if (rates_.count("BM_ControlServer") && rates_.count("BM_MicrohttpdOneThread")) {
            std::printf("control server / one-thread libmicrohttpd = %.2f (%.0f / %.0f requests per second)\n",
                        rates_["BM_ControlServer"] / rates_["BM_MicrohttpdOneThread"], rates_["BM_ControlServer"],
                        rates_["BM_MicrohttpdOneThread"]);
        }
        if (cpus_.count("BM_ControlServer") && cpus_.count("BM_MicrohttpdOneThread")) {
            std::printf("CPU a request, control server / one-thread libmicrohttpd = %.2f (%.2f / %.2f us)\n",
                        cpus_["BM_ControlServer"] / cpus_["BM_MicrohttpdOneThread"], cpus_["BM_ControlServer"],
                        cpus_["BM_MicrohttpdOneThread"]);
        }
        if (p99s_.count("BM_ControlServer")) std::printf("control server p99 = %.2f ms\n", p99s_["BM_ControlServer"]);
    }

private:
    std::map<std::string, double> rates_;
    std::map<std::string, double> p99s_;
    std::map<std::string, double> cpus_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
