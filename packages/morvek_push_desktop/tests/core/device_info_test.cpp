/*
 * Checks what readDeviceInfo() reports about the process it runs in. On Windows the expected
 * language, country and product name are read again straight from the system calls and the
 * registry. Elsewhere a table of locale variables drives the result. The version case runs on both
 * and feeds the application version instead. The cases change process-wide state, so each puts the
 * earlier values back before it ends.
 */
#include "morvek_push_desktop/api/device_info.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <gtest/gtest.h>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include <optional>

using namespace morvek_push;

namespace {

// Sets the locale variables for one case and puts the old ones back afterwards.
class LocaleVariables {
public:
    // An unset variable is saved as nullopt and an empty one as an empty QByteArray, so the
    // destructor can tell which to unset and which to write back.
    LocaleVariables() {
        for (const char* name : kNames)
            saved_.emplace_back(
                name, qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt);
    }
    ~LocaleVariables() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                qputenv(name, *value);
            } else {
                qunsetenv(name);
            }
        }
    }
    // Null unsets a variable, while "" sets it to an empty value. The table below needs both,
    // since they are separate cases for the reader.
    void set(const char* lcAll, const char* lcMessages, const char* lang) {
        const char* values[] = {lcAll, lcMessages, lang};
        for (int i = 0; i < 3; ++i) {
            if (values[i]) {
                qputenv(kNames[i], values[i]);
            } else {
                qunsetenv(kNames[i]);
            }
        }
    }

private:
    // The order must match the values array in set(), which pairs the two by index.
    static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved_;
};

}  // namespace

#ifdef Q_OS_WIN
// Windows: the user's locale as the system gives it (no locale variables), and the product's
// name from the registry.
TEST(DeviceInfoReader, OnWindowsTheUsersLocaleAndTheProductAreRead) {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    // The call returns 0 on failure and the length of the name on success.
    ASSERT_GT(GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH), 0);
    const QStringList parts = QString::fromWCharArray(name).split(QLatin1Char('-'));
    const DeviceInfo info = readDeviceInfo();
    EXPECT_EQ(info.language, parts.value(0)) << QString::fromWCharArray(name).toStdString();
    // A last part of two letters is taken as the country: "en-US" gives "US". A bare "fa" or a
    // name ending in a script, as "zh-Hans" does, has no country to compare.
    if (parts.size() > 1 && parts.last().size() == 2) {
        EXPECT_EQ(info.country, parts.last());
    }
    wchar_t product[256] = {};
    // The size is in bytes, not characters, and the call overwrites it with the size it read.
    DWORD size = sizeof(product);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"ProductName",
                     RRF_RT_REG_SZ, nullptr, product, &size) == ERROR_SUCCESS) {
        EXPECT_EQ(info.deviceModel, QString::fromWCharArray(product));
    }
    const QString os = info.osVersion.value_or(QString());
    // A missing version becomes an empty string, which fails the pattern. "10.0.22631" passes.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(os).hasMatch()) << os.toStdString();
}
#else
TEST(DeviceInfoReader, LanguageAndCountryAreTheDesktopsOwn) {
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* language;
        std::optional<QString> country;
    };
    const Case cases[] = {
        {nullptr, nullptr, "fa", "fa", std::nullopt},  // no invented IR
        {nullptr, nullptr, "fa_IR.UTF-8", "fa", QStringLiteral("IR")},
        {nullptr, nullptr, "de_AT.UTF-8@euro", "de", QStringLiteral("AT")},
        {nullptr, nullptr, "C", "en", std::nullopt},  // not "C"
        {nullptr, nullptr, "C.UTF-8", "en", std::nullopt},
        {nullptr, nullptr, "POSIX", "en", std::nullopt},
        {nullptr, nullptr, nullptr, "en", std::nullopt},
        {nullptr, "fa_AF.UTF-8", "en_US.UTF-8", "fa", QStringLiteral("AF")},
        {"en_GB.UTF-8", "fa_AF.UTF-8", "fa_IR.UTF-8", "en", QStringLiteral("GB")},
        {"", "", "pt_BR", "pt", QStringLiteral("BR")},  // empty variables do not count
    };
    // One guard covers the whole loop, because set() writes or unsets all three variables for each
    // row and nothing carries over from the row before.
    LocaleVariables variables;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-")
                                        << " " << (c.lang ? c.lang : "-"));
        variables.set(c.lcAll, c.lcMessages, c.lang);
        const DeviceInfo info = readDeviceInfo();
        EXPECT_EQ(info.language, QString::fromLatin1(c.language));
        EXPECT_EQ(info.country, c.country);
    }
}
#endif

TEST(DeviceInfoReader, VersionAndBuildComeFromTheApplicationVersion) {
    const QString before = QCoreApplication::applicationVersion();
    struct Case {
        const char* version;
        const char* appVersion;
        std::optional<QString> appBuild;
    };
    const Case cases[] = {
        {"1.0.2+24", "1.0.2", QStringLiteral("24")},
        {"1.0.2", "1.0.2", std::nullopt},
    };
    for (const Case& c : cases) {
        // The part after "+" is the build: "1.0.2+24" gives "1.0.2" and "24". Without a "+" there
        // is no build at all, rather than an empty one.
        QCoreApplication::setApplicationVersion(QString::fromLatin1(c.version));
        const DeviceInfo info = readDeviceInfo();
        EXPECT_EQ(info.appVersion, QString::fromLatin1(c.appVersion)) << c.version;
        EXPECT_EQ(info.appBuild, c.appBuild) << c.version;
    }
    // The EXPECT checks above don't leave the function when they fail, so this line still runs
    // then.
    QCoreApplication::setApplicationVersion(before);
}
