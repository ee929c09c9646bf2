#include "app/root/main_window.h"
#include "app/root/prepare_app.h"
#include "foundation/core/errors.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vepra"));
    vepra::PreparedApp run;
    try {
        run = vepra::prepareApp();
        run.window->show();
    } catch (...) {
        QTextStream(stderr) << "Vepra: could not start (" << route_core::describeException(std::current_exception())
                            << ")\n";
        return 1;
    }
    return app.exec();
}
