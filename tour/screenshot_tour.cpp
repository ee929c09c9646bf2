// Writes a picture of every screen of the window in English and Persian into $VEPRA_SHOTS/en/
// and $VEPRA_SHOTS/fa/, for people to look at (VEPRA_SHOTS_ONLY=small takes only the pictures
// whose names hold "small"). Each picture's state is checked on the screen before it is taken,
// and two pictures of one language that (nearly) match fail the tour: each shows a state of its
// own. Persian is drawn by a second run of this program beside the English one. With --check it
// also makes sure every picture was written; a check without VEPRA_SHOTS draws into a folder of
// its own, so runs side by side never read each other's half-written pictures.
#include "foundation/core/errors.h"
#include "testing/run_task.h"
#include "tour/tour_checks.h"
#include "tour/tour_shots.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTextStream>

namespace {

using testing_support::AppHarness;

// Why the picture could not be taken, empty when it was.
QString writeShot(const vepra::tour::Shot& shot, const QString& language, const QString& folder) {
    AppHarness::Options options;
    options.languageFile = QByteArray("{\"language\":\"") + language.toLatin1() + "\"}";
    if (shot.options) shot.options(options);
    AppHarness h(options);
    if (shot.beforeStart) shot.beforeStart(h);
    if (!h.start()) return QStringLiteral("the window did not start");
    testing_support::waitUntil([&] { return h.app().languageCode() == language; });
    if (h.window().size() != shot.size) {
        h.window().resize(shot.size);
        testing_support::waitUntil([&] { return h.window().size() == shot.size; });
    }
    if (shot.prepare) shot.prepare(h);
    h.settle();
    // What was replaced is gone before the picture, as it is by the next paint of a real run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    h.settle();
    if (!shot.shows) return QStringLiteral("nothing says what it shows");
    const bool shown = shot.shows(h) && vepra::tour::sidebarShowsCurrentTab(h);
    QPixmap picture = h.window().grab();
    const QPoint origin = h.window().mapToGlobal(QPoint(0, 0));
    // A dialog is a window of its own: drawn over the window where it stands (the window's
    // picture has the shade behind it).
    for (QDialog* dialog : h.window().findChildren<QDialog*>()) {
        if (!dialog->isVisible()) continue;
        QPainter p(&picture);
        p.drawPixmap(dialog->mapToGlobal(QPoint(0, 0)) - origin, dialog->grab());
    }
    // Pop-up menus and lists, and a snack beside a dialog, last: they stand over everything.
    // A tooltip stands over the menu it explains.
    for (const Qt::WindowType type : {Qt::Popup, Qt::ToolTip}) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible() || top->windowType() != type) continue;
            QPainter p(&picture);
            p.drawPixmap(top->mapToGlobal(QPoint(0, 0)) - origin, top->grab());
        }
    }
    // A picture of the wrong state is kept aside, to see what showed instead.
    if (!shown) {
        picture.save(folder + QLatin1Char('/') + shot.name + QStringLiteral(".wrong.png"));
        return QStringLiteral("its state is not on the screen");
    }
    if (!picture.save(folder + QLatin1Char('/') + shot.name + QStringLiteral(".png")))
        return QStringLiteral("not saved");
    return {};
}

// The share of pixels that differ, or 1 for pictures of different sizes; stops counting once
// the share passes `enough`.
double differingShare(const QImage& a, const QImage& b, double enough) {
    if (a.size() != b.size()) return 1;
    const qsizetype pixels = qsizetype(a.width()) * a.height();
    const qsizetype limit = qsizetype(enough * double(pixels)) + 1;
    qsizetype differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) differing += ra[x] != rb[x];
        if (differing >= limit) return 1;
    }
    return double(differing) / double(pixels);
}

// Pictures of one language that show no state of their own: fewer than this share of their
// pixels differ (a caret, a spinner's turn). Two snacks of a few words on one page differ by
// about twice as much.
constexpr double kSameShare = 0.0005;

int countSamePictures(const std::vector<vepra::tour::Shot>& shots, const QString& folder, QTextStream& err) {
    std::vector<std::pair<QString, QImage>> pictures;
    for (const auto& shot : shots) {
        QImage image(folder + QLatin1Char('/') + shot.name + QStringLiteral(".png"));
        if (!image.isNull()) pictures.emplace_back(shot.name, image.convertToFormat(QImage::Format_RGB32));
    }
    int same = 0;
    // The closest two, said for whoever tunes the tour (counted up to 2 %).
    double closest = 0.02;
    QString closestPair;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        for (std::size_t j = i + 1; j < pictures.size(); ++j) {
            const double share = differingShare(pictures[i].second, pictures[j].second, 0.02);
            if (share < closest) {
                closest = share;
                closestPair = pictures[i].first + QStringLiteral(" and ") + pictures[j].first;
            }
            if (share < kSameShare) {
                err << "screenshot_tour: " << folder << ": " << pictures[i].first << " and " << pictures[j].first
                    << " show one state (" << QString::number(share * 100, 'f', 3) << " % of pixels differ)\n";
                ++same;
            }
        }
    }
    err << "screenshot_tour: " << folder << ": " << pictures.size() << " pictures";
    if (!closestPair.isEmpty())
        err << ", the closest " << closestPair << " (" << QString::number(closest * 100, 'f', 3)
            << " % of pixels differ)";
    err << "\n";
    return same;
}

// One language's pictures, checked; the number of failures.
int tourLanguage(const std::vector<vepra::tour::Shot>& shots, const QString& language, const QString& root,
                 const QString& only, bool check, QTextStream& err) {
    int failures = 0;
    const QString folder = root + QLatin1Char('/') + language;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    for (const auto& shot : shots) {
        if (!only.isEmpty() && !shot.name.contains(only)) continue;
        const QString why = writeShot(shot, language, folder);
        if (!why.isEmpty()) {
            err << "screenshot_tour: could not take " << language << "/" << shot.name << ": " << why << "\n";
            err.flush();
            ++failures;
        }
    }
    failures += countSamePictures(shots, folder, err);
    if (check) {
        for (const auto& shot : shots) {
            const QFileInfo file(folder + QLatin1Char('/') + shot.name + QStringLiteral(".png"));
            const QImage image(file.filePath());
            if (!file.exists() || image.size() != shot.size) {
                err << "screenshot_tour: missing or wrong size: " << file.filePath() << "\n";
                ++failures;
            }
        }
    }
    return failures;
}

}  // namespace

int main(int argc, char** argv) {
    // The offscreen platform's own screen is 800 by 600: a pop-up menu that would pass its edge
    // is moved inside it, away from what opened it. The tour's screen is the window's first size,
    // as on a laptop with the window maximised: menus open beside what opened them and inside
    // the picture.
    QTemporaryFile screens(QDir::tempPath() + QStringLiteral("/vepra-tour-screens-XXXXXX.json"));
    if (qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("offscreen") && screens.open()) {
        screens.write(
            R"({"screens": [{"name": "tour", "x": 0, "y": 0, "width": 1280, "height": 720, "logicalDpi": 96}]})");
        screens.flush();
        qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens.fileName()).toLocal8Bit());
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vepra tour"));
    const bool check = app.arguments().contains(QStringLiteral("--check"));
    QString root = qEnvironmentVariable("VEPRA_SHOTS");
    QTextStream err(stderr);
    QTemporaryDir own;
    if (root.isEmpty() && check && own.isValid()) root = own.path();
    if (root.isEmpty()) {
        err << "screenshot_tour: set VEPRA_SHOTS to the folder for the pictures\n";
        return 2;
    }
    // VEPRA_SHOTS_ONLY=text takes only the pictures whose names hold it (not with --check).
    const QString only = check ? QString() : qEnvironmentVariable("VEPRA_SHOTS_ONLY");
    // A run told its language draws that one alone; else Persian goes to a second run.
    const QString alone = qEnvironmentVariable("VEPRA_SHOTS_LANGUAGE");
    int failures = 0;
    try {
        const auto shots = vepra::tour::tourShots();
        QProcess persian;
        if (alone.isEmpty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("VEPRA_SHOTS"), root);
            env.insert(QStringLiteral("VEPRA_SHOTS_LANGUAGE"), QStringLiteral("fa"));
            persian.setProcessEnvironment(env);
            persian.setProcessChannelMode(QProcess::ForwardedChannels);
            persian.start(QCoreApplication::applicationFilePath(), app.arguments().mid(1));
        }
        failures += tourLanguage(shots, alone.isEmpty() ? QStringLiteral("en") : alone, root, only, check, err);
        if (alone.isEmpty()) {
            // The Persian run ends by itself; nothing here may cut it short.
            persian.waitForFinished(-1);
            if (persian.exitStatus() != QProcess::NormalExit || persian.exitCode() != 0) {
                err << "screenshot_tour: the Persian run failed\n";
                ++failures;
            }
        }
    } catch (...) {
        err << "screenshot_tour: " << foundation::describeException(std::current_exception()) << "\n";
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
