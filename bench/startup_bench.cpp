// Start-up to the first exposed frame and the idle memory of the application, next to an empty
// Qt Widgets window of the same size. Needs a display: run under `xvfb-run -a`.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <string>

namespace {

// Set in main before the benchmarks run; startOnce starts this program for every measurement.
QString probePath;
std::map<std::string, std::pair<double, double>> results;  // mode: (mean ms, mean kB)

// One start in a fresh home, with no phone tools on the path so no adb server starts.
bool startOnce(const QString& mode, double& ms, double& kb) {
    QTemporaryDir home;
    QTemporaryDir bin;
    // Starts from the current environment so that the display settings reach the probe; only the
    // home, the XDG folders and the path are replaced.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("PATH"), bin.path());
    QProcess probe;
    probe.setProcessEnvironment(env);
    QElapsedTimer clock;
    // Started before the process, so creating it and loading its libraries count towards the first
    // frame.
    clock.start();
    probe.start(probePath, {mode});
    if (!probe.waitForStarted(10000)) return false;
    QByteArray out;
    // Output can arrive in pieces, so it is collected until the word is complete. A probe that
    // ends or stays silent for 30 s makes the start fail.
    while (!out.contains("exposed")) {
        if (!probe.waitForReadyRead(30000)) return false;
        out += probe.readAllStandardOutput();
    }
    ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    while (!out.contains("rss ")) {
        if (!probe.waitForReadyRead(30000)) return false;
        out += probe.readAllStandardOutput();
    }
    probe.waitForFinished(30000);
    // The loop above may stop with only part of the number read, so the rest is taken once the
    // probe has ended.
    out += probe.readAllStandardOutput();
    const qsizetype at = out.indexOf("rss ");
    // Skips the four characters of "rss " and reads up to the line end: "rss 81234" gives 81234.
    kb = out.mid(at + 4).trimmed().split('\n').value(0).toDouble();
    return true;
}

// Averages the starts of one mode. A failed start returns early and leaves no entry in `results`.
void startUp(benchmark::State& state, const char* mode) {
    double totalMs = 0, totalKb = 0;
    int runs = 0;
    for (auto _ : state) {
        double ms = 0, kb = 0;
        if (!startOnce(QString::fromLatin1(mode), ms, kb)) {
            state.SkipWithError("the probe did not show its window (is there a display?)");
            return;
        }
        state.SetIterationTime(ms / 1000.0);
        totalMs += ms;
        totalKb += kb;
        ++runs;
    }
    // The probe reports kB, so 102400 becomes 100 MB.
    state.counters["idle_rss_MB"] = totalKb / runs / 1024.0;
    results[mode] = {totalMs / runs, totalKb / runs};
}

void BM_BlankWindow(benchmark::State& state) { startUp(state, "--blank"); }
void BM_Application(benchmark::State& state) { startUp(state, "--app"); }

BENCHMARK(BM_BlankWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Application)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The probe is expected in the same folder as this benchmark.
    probePath = QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/startup_probe")).filePath();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The table needs both modes; a filter or a failed start can leave one out.
    if (results.count("--blank") && results.count("--app")) {
        const auto& blank = results["--blank"];
        const auto& appRun = results["--app"];
        std::printf("\n%-22s %12s %12s\n", "", "blank window", "application");
        std::printf("%-22s %12.1f %12.1f\n", "first frame (ms)", blank.first, appRun.first);
        std::printf("%-22s %12.1f %12.1f\n", "idle RSS (MB)", blank.second / 1024.0, appRun.second / 1024.0);
        // A first frame at 300 ms against 200 ms for the blank window prints 1.50x.
        std::printf("%-22s %25.2fx (goal 1.5x)\n", "start-up ratio", appRun.first / blank.first);
    }
    return 0;
}
