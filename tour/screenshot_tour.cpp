// Writes a picture of every screen of the window in English and Persian into $VEPRA_SHOTS/en/
// and $VEPRA_SHOTS/fa/, for people to look at (VEPRA_SHOTS_ONLY=small takes only the pictures
// whose names hold "small"). With --check it also makes sure every picture was
// written; a check without VEPRA_SHOTS draws into a folder of its own, so runs side by side never
// read each other's half-written pictures.
#include "foundation/core/errors.h"
#include "testing/run_task.h"
#include "tour/tour_shots.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

using testing_support::AppHarness;

bool writeShot(const vepra::tour::Shot& shot, const QString& language, const QString& folder) {
    AppHarness::Options options;
    options.languageFile = QByteArray("{\"language\":\"") + language.toLatin1() + "\"}";
    if (shot.options) shot.options(options);
    AppHarness h(options);
    if (!h.start()) return false;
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
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible() || (top->windowType() != Qt::Popup && top->windowType() != Qt::ToolTip)) continue;
        QPainter p(&picture);
        p.drawPixmap(top->mapToGlobal(QPoint(0, 0)) - origin, top->grab());
    }
    return picture.save(folder + QLatin1Char('/') + shot.name + QStringLiteral(".png"));
}

}  // namespace

int main(int argc, char** argv) {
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
    int failures = 0;
    try {
        const auto shots = vepra::tour::tourShots();
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("fa")}) {
            const QString folder = root + QLatin1Char('/') + language;
            QDir(folder).removeRecursively();
            QDir().mkpath(folder);
            for (const auto& shot : shots) {
                if (!only.isEmpty() && !shot.name.contains(only)) continue;
                if (!writeShot(shot, language, folder)) {
                    err << "screenshot_tour: could not write " << language << "/" << shot.name << "\n";
                    ++failures;
                }
            }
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
        }
    } catch (...) {
        err << "screenshot_tour: " << foundation::describeException(std::current_exception()) << "\n";
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
