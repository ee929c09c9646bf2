#include <QApplication>
#include <QTextStream>

// The desktop shell is still being built; until then the program only says so.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vepra"));
    QTextStream(stdout) << "Vepra: the desktop window is not built yet.\n";
    return 0;
}
