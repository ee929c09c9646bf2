// Reading and writing a big GPX track and a big KML line, against gpsbabel on the same files in
// the same run. Each benchmark reports its wall time and the peak resident memory of the work
// alone (ours from the kernel's high-water mark, reset before the work; gpsbabel's from its
// rusage); a table at the end sets the two side by side.
#include "route_core/export/gpx_writer.h"
#include "route_core/export/route_export.h"
#include "route_core/parse/gpx_parser.h"
#include "route_core/parse/kml_parser.h"
#include "route_core/parse/route_parser.h"
#include "route_core/parse/utf8_text.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <pugixml.hpp>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// The benchmarks here share one big GPX and one big KML input, made by the first caller of
// bigGpxPath or bigKmlPath and reused through function-local statics. Work done in this process is
// bracketed by resetPeak and peakMegabytes, while runGpsbabel measures the child process it
// starts. Both kinds publish their memory as the counter peak_MB. SideBySide picks that counter
// and the time out of each finished run and pairs them by benchmark name once the runs are over,
// so renaming a benchmark or the counter also means changing the reporter.
constexpr int kPoints = 1'000'000;

// Stays empty until the file has been written and closed, which is how the exit handler knows
// whether there is anything to delete.
std::string g_bigGpxPath;

void removeBigGpx() {
    if (!g_bigGpxPath.empty()) std::remove(g_bigGpxPath.c_str());
}

// One track of a million points with elevation and time, written once per run (about 100 MB).
const std::string& bigGpxPath() {
    // The static initialiser runs once per process, so the cost of writing the file falls on the
    // first caller; the benchmarks call this before their timed loop to keep it out of the
    // measurement.
    static const bool made = [] {
        // The process id keeps two runs at the same time from writing to, or deleting, each
        // other's file.
        std::string p = QDir::tempPath().toStdString() + "/vepra_parse_bench_" + std::to_string(getpid()) + ".gpx";
        std::FILE* f = std::fopen(p.c_str(), "w");
        std::fputs(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<gpx version=\"1.1\" creator=\"bench\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
            "<trk><name>Big</name><trkseg>\n",
            f);
        double lat = 35.7, lng = 51.4;
        std::uint64_t state = 42;
        long long seconds = 1'714'550'400;  // 2024-05-01T08:00:00Z
        for (int i = 0; i < kPoints; ++i) {
            // A linear congruential generator with a fixed start value: the walk is the same in
            // each run, so timings of different runs compare the same track. Unsigned overflow
            // wraps, which the generator relies on.
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            // The top 24 bits divided by 2^24 give a value from 0 up to but not including 1. Less
            // 0.5 and times 2e-4, one step moves the point by at most 0.0001 degrees: a value of
            // 0.75 adds 0.00005. Longitude does the same with another 24 bits of the state.
            lat += (static_cast<double>(state >> 40) / (1 << 24) - 0.5) * 2e-4;
            lng += (static_cast<double>((state >> 16) & 0xFFFFFF) / (1 << 24) - 0.5) * 2e-4;
            long long t = seconds + i;
            long long day = t / 86400, s = t % 86400;
            (void)day;
            // Seven decimals keep these small steps from being rounded away. The elevation climbs
            // by 0.1 from 1000.0 to 1499.9 and starts again after 5000 points.
            std::fprintf(
                f,
                "<trkpt lat=\"%.7f\" lon=\"%.7f\"><ele>%.1f</ele><time>2024-05-%02lldT%02lld:%02lld:%02lldZ</time></trkpt>\n",
                lat, lng, 1000.0 + (i % 5000) * 0.1, 1 + (t - seconds + 8 * 3600) / 86400 % 28, (8 + s / 3600) % 24,
                s / 60 % 60, s % 60);
        }
        std::fputs("</trkseg></trk>\n</gpx>\n", f);
        std::fclose(f);
        g_bigGpxPath = p;
        // Registered after the global string was constructed, so at exit the handler runs before
        // that string is destroyed and can still read the path.
        std::atexit(removeBigGpx);
        return true;
    }();
    (void)made;
    return g_bigGpxPath;
}

std::string g_bigKmlPath;

void removeBigKml() {
    if (!g_bigKmlPath.empty()) std::remove(g_bigKmlPath.c_str());
}

// Tests the same fixed path that runGpsbabel executes, not a search through PATH, so a yes here is
// about the very binary that would be run.
bool haveGpsbabel() { return access("/usr/bin/gpsbabel", X_OK) == 0; }

// Runs gpsbabel to completion; its wall time in milliseconds and its peak memory in megabytes.
std::pair<double, double> runGpsbabel(const char* format, const std::string& in, const char* outFormat,
                                      const char* out) {
    // The clock starts before the fork, so starting the process counts towards gpsbabel's time.
    const auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        execl("/usr/bin/gpsbabel", "gpsbabel", "-i", format, "-f", in.c_str(), "-o", outFormat, "-F", out,
              static_cast<char*>(nullptr));
        // Reached only if execl failed. It has to be _exit: a plain exit would run the handlers
        // inherited from the parent and delete the big files while the parent still uses them.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // Waits for this one child and takes its own resource usage, so earlier gpsbabel runs are not
    // mixed in.
    wait4(child, &status, 0, &usage);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Linux gives ru_maxrss in kilobytes: 204800 becomes 200 MB.
    return {ms, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// The same track as a KML line: gpsbabel's own export of the GPX, as users bring KML from it.
// VEPRA_PARSE_BENCH_KML names a KML to use instead, such as gpsbabel's export with every point as
// a placemark (`-o kml`, some 850 MB for this track), which is kept.
const std::string& bigKmlPath() {
    // Static because the function returns a reference, which must outlive the call.
    static std::string given;
    if (const char* path = std::getenv("VEPRA_PARSE_BENCH_KML")) {
        given = path;
        // Returning here leaves g_bigKmlPath empty and registers no handler, which is why a file
        // named by the user is not deleted.
        return given;
    }
    static const bool made = [] {
        std::string p = QDir::tempPath().toStdString() + "/vepra_parse_bench_" + std::to_string(getpid()) + ".kml";
        g_bigKmlPath = p;
        // Registered before the file is written, unlike for the GPX, so a file left half written
        // by an early exit is removed as well.
        std::atexit(removeBigKml);
        if (haveGpsbabel()) {
            runGpsbabel("gpx", bigGpxPath(), "kml,points=0", p.c_str());
            return true;
        }
        // Without gpsbabel the KML comes from this library's own reader and exporter, so the KML
        // benchmarks can still run, though on a file of a different making.
        QFile in(QString::fromStdString(bigGpxPath()));
        in.open(QIODevice::ReadOnly);
        const route_core::GeoRoute route = route_core::parseRouteFile(in.readAll(), QStringLiteral("big.gpx"));
        QFile out(QString::fromStdString(p));
        out.open(QIODevice::WriteOnly);
        out.write(route_core::RouteExport::kml(route));
        return true;
    }();
    (void)made;
    return g_bigKmlPath;
}

// Resets the kernel's high-water mark of this process, then reads it back after the work.
void resetPeak() {
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        // Writing 5 lowers the mark to the present resident size, not to zero. Memory already held
        // therefore still counts in the next reading, such as the file's bytes in the benchmarks
        // that load them before the loop. If the file cannot be opened, the old mark stays.
        std::fputs("5", f);
        std::fclose(f);
    }
}

double peakMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // The line reads like "VmHWM: 204800 kB". Cutting six characters drops the label, stod skips
    // the blanks and stops at the unit, and the division gives 200 MB.
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    // Zero means that the mark was not found, not that no memory was used.
    return 0;
}

QByteArray readFile(const std::string& path) {
    QFile f(QString::fromStdString(path));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void BM_ReadAndWriteBigGpx(benchmark::State& state) {
    const std::string& path = bigGpxPath();
    double peak = 0;
    size_t points = 0;
    for (auto _ : state) {
        resetPeak();
        // The file is read inside the timed loop because gpsbabel's round trip also has to read it
        // from disk.
        QByteArray bytes = readFile(path);
        route_core::GeoRoute route = route_core::parseRouteFile(bytes, QStringLiteral("big.gpx"));
        // What a caller does too: the file's bytes are not needed once the route is read.
        bytes = QByteArray();
        QByteArray text = route_core::GpxWriter::track(route.name, route.points);
        // Writing to /dev/null leaves the disk's write speed out of the result; gpsbabel is given
        // the same target.
        QFile out(QStringLiteral("/dev/null"));
        out.open(QIODevice::WriteOnly);
        out.write(text);
        points = route.points.size();
        // The largest peak of the passes is kept, read while the route and the text are both still
        // alive.
        peak = std::max(peak, peakMegabytes());
    }
    state.counters["points"] = static_cast<double>(points);
    state.counters["peak_MB"] = peak;
}

void BM_ReadBigGpxOnly(benchmark::State& state) {
    const std::string& path = bigGpxPath();
    // Loaded once outside the loop, so the time is that of parsing alone.
    QByteArray bytes = readFile(path);
    double peak = 0;
    for (auto _ : state) {
        resetPeak();
        route_core::GeoRoute route = route_core::parseRouteFile(bytes, QStringLiteral("big.gpx"));
        // Keeps the compiler from dropping a route that nothing else uses.
        benchmark::DoNotOptimize(route.points.data());
        peak = std::max(peak, peakMegabytes());
    }
    state.counters["file_MB"] = static_cast<double>(bytes.size()) / (1024.0 * 1024.0);
    state.counters["peak_MB"] = peak;
}

// The same read through the general XML reader alone, as every read went before the quick one.
void BM_ReadBigGpxGeneralReaderOnly(benchmark::State& state) {
    const std::string& path = bigGpxPath();
    QByteArray bytes = readFile(path);
    double peak = 0;
    for (auto _ : state) {
        resetPeak();
        // Made anew for each pass from the size of the text, so no pass starts with a budget an
        // earlier one has used.
        route_core::parse::ReadBudget budget =
            route_core::parse::ReadBudget::forText(static_cast<size_t>(bytes.size()));
        route_core::GeoRoute route = route_core::GpxParser::parse(route_core::parse::view(bytes), QStringLiteral("big"),
                                                                  budget, route_core::parse::XmlPath::generalOnly);
        benchmark::DoNotOptimize(route.points.data());
        peak = std::max(peak, peakMegabytes());
    }
    state.counters["peak_MB"] = peak;
}

// The alternative that was measured first: a pugixml document of the same bytes, parsed in place.
void BM_PugixmlDocumentOfBigGpx(benchmark::State& state) {
    const std::string& path = bigGpxPath();
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Parsing in place overwrites the buffer, so each pass needs fresh bytes; they are loaded
        // while the timer is paused. The document points into them, so they must be declared
        // before it and destroyed after it.
        QByteArray bytes = readFile(path);
        resetPeak();
        state.ResumeTiming();
        pugi::xml_document doc;
        doc.load_buffer_inplace(bytes.data(), static_cast<size_t>(bytes.size()));
        benchmark::DoNotOptimize(doc.first_child());
        peak = std::max(peak, peakMegabytes());
    }
    state.counters["peak_MB"] = peak;
}

void BM_GpsbabelRoundTripOfBigGpx(benchmark::State& state) {
    const std::string& path = bigGpxPath();
    double peak = 0;
    // Only the memory is taken from the pair; the time reported is the benchmark's own, measured
    // around the whole call.
    for (auto _ : state) peak = std::max(peak, runGpsbabel("gpx", path, "gpx", "/dev/null").second);
    state.counters["peak_MB"] = peak;
}

// The KML counterpart of BM_ReadAndWriteBigGpx, with the same steps in the same order so that the
// two rows of the table can be compared. The points counter shows how many points the reader
// found, which matters when the KML was supplied from outside.
void BM_ReadAndWriteBigKml(benchmark::State& state) {
    const std::string& path = bigKmlPath();
    double peak = 0;
    size_t points = 0;
    for (auto _ : state) {
        resetPeak();
        QByteArray bytes = readFile(path);
        route_core::GeoRoute route = route_core::parseRouteFile(bytes, QStringLiteral("big.kml"));
        bytes = QByteArray();
        QByteArray text = route_core::RouteExport::kml(route);
        QFile out(QStringLiteral("/dev/null"));
        out.open(QIODevice::WriteOnly);
        out.write(text);
        points = route.points.size();
        peak = std::max(peak, peakMegabytes());
    }
    state.counters["points"] = static_cast<double>(points);
    state.counters["peak_MB"] = peak;
}

void BM_ReadBigKmlOnly(benchmark::State& state) {
    const std::string& path = bigKmlPath();
    QByteArray bytes = readFile(path);
    double peak = 0;
    for (auto _ : state) {
        resetPeak();
        route_core::GeoRoute route = route_core::parseRouteFile(bytes, QStringLiteral("big.kml"));
        benchmark::DoNotOptimize(route.points.data());
        peak = std::max(peak, peakMegabytes());
    }
    state.counters["file_MB"] = static_cast<double>(bytes.size()) / (1024.0 * 1024.0);
    state.counters["peak_MB"] = peak;
}

// Takes the same bytes as BM_ReadBigKmlOnly but calls the KML parser directly with the general
// reader forced, so the gap between the two shows what the default path gains.
void BM_ReadBigKmlGeneralReaderOnly(benchmark::State& state) {
    const std::string& path = bigKmlPath();
    QByteArray bytes = readFile(path);
    double peak = 0;
    for (auto _ : state) {
        resetPeak();
        route_core::GeoRoute route =
            route_core::KmlParser::parse(route_core::parse::view(bytes), QStringLiteral("big"),
                                         route_core::RouteFormat::kml, route_core::parse::XmlPath::generalOnly);
        benchmark::DoNotOptimize(route.points.data());
        peak = std::max(peak, peakMegabytes());
    }
    state.counters["peak_MB"] = peak;
}

void BM_GpsbabelRoundTripOfBigKml(benchmark::State& state) {
    const std::string& path = bigKmlPath();
    double peak = 0;
    for (auto _ : state) peak = std::max(peak, runGpsbabel("kml", path, "kml", "/dev/null").second);
    state.counters["peak_MB"] = peak;
}

// Prints every run as usual, then ours beside gpsbabel's for each format.
class SideBySide : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so that a saved run reads as plain text.
    SideBySide() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // A run that ended in an error has no usable time, so it stays out of the table.
            if (run.error_occurred) continue;
            const auto peak = run.counters.find("peak_MB");
            // The time is per iteration and in the unit the benchmark was registered with. The
            // table's "ms" columns hold only while each registration keeps kMillisecond.
            results_[run.benchmark_name()] = {run.GetAdjustedRealTime(),
                                              peak == run.counters.end() ? 0.0 : double(peak->second)};
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        // The base class finishes its own output first, so the table comes last.
        ConsoleReporter::Finalize();
        std::printf("\n%-28s %12s %10s %14s %10s %8s\n", "read + write", "ours ms", "ours MB", "gpsbabel ms", "its MB",
                    "ratio");
        for (const char* format : {"Gpx", "Kml"}) {
            const auto ours = find(std::string("BM_ReadAndWriteBig") + format);
            const auto theirs = find(std::string("BM_GpsbabelRoundTripOfBig") + format);
            // A format with one side missing gets no row, as when gpsbabel is not installed or a
            // filter left a benchmark out.
            if (!ours || !theirs) continue;
            // The ratio is our time over gpsbabel's, so below 1 means ours is quicker: 500 ms
            // against 4000 ms prints 0.125.
            std::printf("%-28s %12.0f %10.0f %14.0f %10.0f %8.3f\n", format, ours->first, ours->second, theirs->first,
                        theirs->second, ours->first / theirs->first);
        }
    }

private:
    // Matches by prefix because the library appends the settings to the name, as in
    // "BM_ReadAndWriteBigGpx/iterations:3/real_time".
    std::optional<std::pair<double, double>> find(const std::string& prefix) const {
        for (const auto& [name, value] : results_)
            if (name.rfind(prefix, 0) == 0) return value;
        return std::nullopt;
    }
    // Full benchmark name to milliseconds and peak megabytes.
    std::map<std::string, std::pair<double, double>> results_;
};

}  // namespace

// Three fixed passes, as one pass over a million points is long enough to time. Real time is used
// so that ours and gpsbabel's are measured alike: a child's work would not show in this process's
// CPU time.
BENCHMARK(BM_ReadAndWriteBigGpx)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ReadBigGpxOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ReadBigGpxGeneralReaderOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PugixmlDocumentOfBigGpx)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ReadAndWriteBigKml)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ReadBigKmlOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ReadBigKmlGeneralReaderOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // gpsbabel is only there to compare against: without it ours run alone.
    if (haveGpsbabel()) {
        // Registered at run time because the decision depends on the machine; it has to happen
        // before RunSpecifiedBenchmarks.
        benchmark::RegisterBenchmark("BM_GpsbabelRoundTripOfBigGpx", BM_GpsbabelRoundTripOfBigGpx)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3);
        benchmark::RegisterBenchmark("BM_GpsbabelRoundTripOfBigKml", BM_GpsbabelRoundTripOfBigKml)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3);
    } else {
        std::printf("gpsbabel is not installed (/usr/bin/gpsbabel): the comparison with it is skipped\n");
    }
    SideBySide reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
