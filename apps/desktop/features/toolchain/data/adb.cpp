/*
 * Builds argument lists for adb and runs nothing itself; the program's name is not part of a list.
 * Commands for one phone start with the words from on(), which checks the serial, and append their
 * own. Names that follow "shell" go through checkedName() as well. A refused value throws while
 * the list is being built, so no partial list reaches the caller.
 */
#include "features/toolchain/data/adb.h"

#include "features/toolchain/data/command_line_safety.h"
#include "foundation/core/errors.h"

namespace vepra {
namespace {

// The words that pick the phone, such as -s emulator-5554. They are adb's global option, so they
// must stand before the subcommand, which callers append.
QStringList on(const QString& serial) {
    if (!isSafeSerial(serial)) {
        throw foundation::ArgumentError::withText(QStringLiteral("serial"), QStringLiteral("Not an adb serial"),
                                                  serial);
    }
    return {QStringLiteral("-s"), serial};
}

// Words after "shell" are parsed again by the phone's shell: package names, activities and
// actions (build settings) may hold only letters, digits, ".", "_" and "/".
bool isPlainAndroidName(const QString& name) {
    // adb joins the words after "shell" with blanks, so an empty name would vanish and "pm list
    // packages" would list everything.
    if (name.isEmpty() || name.size() > 255) return false;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        // com.example.app/.Main passes; a blank, ";", "$" or a letter outside ASCII does not.
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.' ||
                        u == '_' || u == '/';
        if (!ok) return false;
    }
    return true;
}

// Returns the reference it was given, so the check can sit inside a << chain; `what` names the
// argument in the error.
const QString& checkedName(const QString& name, const char* what) {
    if (!isPlainAndroidName(name)) {
        throw foundation::ArgumentError::withText(QString::fromLatin1(what), QStringLiteral("Not a package name"),
                                                  name);
    }
    return name;
}

}  // namespace

QStringList Adb::version() { return {QStringLiteral("version")}; }

QStringList Adb::devices() { return {QStringLiteral("devices"), QStringLiteral("-l")}; }

QStringList Adb::androidVersion(const QString& serial) {
    return on(serial) << QStringLiteral("shell") << QStringLiteral("getprop")
                      << QStringLiteral("ro.build.version.release");
}

QStringList Adb::listPackages(const QString& serial, const QString& package) {
    return on(serial) << QStringLiteral("shell") << QStringLiteral("pm") << QStringLiteral("list")
                      << QStringLiteral("packages") << checkedName(package, "package");
}

QStringList Adb::forward(const QString& serial) {
    return on(serial) << QStringLiteral("forward") << QStringLiteral("tcp:0") << QStringLiteral("tcp:8765");
}

QStringList Adb::removeForward(const QString& serial, int localPort) {
    // Zero is refused here although forward() sends it: there it asks adb to choose a port, while
    // a removal must name the chosen one, such as tcp:40123.
    if (localPort <= 0 || localPort > 65535) {
        throw foundation::RangeError::range(localPort, 1, 65535, QStringLiteral("localPort"));
    }
    return on(serial) << QStringLiteral("forward") << QStringLiteral("--remove")
                      << QStringLiteral("tcp:%1").arg(localPort);
}

QStringList Adb::startActivity(const QString& serial, const QString& activity) {
    return on(serial) << QStringLiteral("shell") << QStringLiteral("am") << QStringLiteral("start")
                      << QStringLiteral("-n") << checkedName(activity, "activity");
}

QStringList Adb::broadcastEnable(const QString& serial, const QString& action) {
    // "--ez" adds a boolean extra, here with the key "enabled" and the value "true".
    return on(serial) << QStringLiteral("shell") << QStringLiteral("am") << QStringLiteral("broadcast")
                      << QStringLiteral("-a") << checkedName(action, "action") << QStringLiteral("--ez")
                      << QStringLiteral("enabled") << QStringLiteral("true");
}

}  // namespace vepra
