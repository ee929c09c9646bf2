#include "shell/language/app_language_setting.h"

#include "features/common/application/common_providers.h"
#include "foundation/storage/support_folder.h"
#include "shell/platform/file_bytes.h"

#include <QLocale>
#include <QPointer>

namespace vepra {

foundation::PathGetter documentsFolder() { return foundation::documentsFolder(); }

foundation::PathGetter languageFolder(ProviderContainer& c) {
#ifdef Q_OS_WIN
    return c.read(documentsFolderProvider);
#else
    return c.read(supportFolderProvider);
#endif
}

QStringList systemUiLanguages() { return QLocale::system().uiLanguages(); }

std::unique_ptr<ui::LanguageStore> makeLanguageStore(ProviderContainer& c) {
    foundation::PathGetter folder = c.read(languageFolderProvider);
    // Earlier builds kept the choice in Documents on every platform.
    foundation::moveFileInto(c.read(documentsFolderProvider)(), folder(), QStringLiteral("language.json"));
    FileBytes file = fileBytesAt([folder] { return folder() + QStringLiteral("/language.json"); });
    return std::make_unique<ui::LanguageStore>(std::move(file.read), std::move(file.write));
}

AppLanguageSetting::AppLanguageSetting(const ui::LanguageStore& store, QObject* parent)
    : StateNotifier(ui::AppLanguage::fa, parent), store_(store) {
    auto task = restore();
    Q_UNUSED(task);
}

QCoro::Task<void> AppLanguageSetting::restore() {
    QPointer<AppLanguageSetting> self(this);
    ui::AppLanguage stored = ui::AppLanguage::fa;
    try {
        auto read = store_.read();
        stored = co_await std::move(read);
    } catch (...) {
        // A "language" that is not text fails the read: the interface simply stays Persian.
        stored = ui::AppLanguage::fa;
    }
    if (!self) co_return;
    restored_ = true;
    if (!chosen_ && stored != state()) setState(stored);
    emit restoredChanged();
}

QCoro::Task<void> AppLanguageSetting::choose(ui::AppLanguage language) {
    chosen_ = true;
    setState(language);
    auto write = store_.write(language);
    co_await std::move(write);
}

QString resolveLanguage(ui::AppLanguage language, const QStringList& preferred) {
    switch (language) {
        case ui::AppLanguage::fa: return QStringLiteral("fa");
        case ui::AppLanguage::en: return QStringLiteral("en");
        case ui::AppLanguage::system: break;
    }
    for (const QString& name : preferred) {
        const QString code = QLocale::languageToCode(QLocale(name).language());
        if (code == QLatin1String("en") || code == QLatin1String("fa")) return code;
    }
    return QStringLiteral("en");
}

}  // namespace vepra
