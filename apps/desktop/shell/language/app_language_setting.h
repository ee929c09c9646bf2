#pragma once

#include "features/common/application/notifier.h"
#include "features/common/application/provider_container.h"
#include "foundation/storage/directory_blob_store.h"
#include "ui/l10n/app_language.h"
#include "ui/l10n/language_store.h"

#include <QCoro/QCoroTask>
#include <QStringList>

namespace vepra {

// The user's documents folder (QStandardPaths), asked anew at each call.
foundation::PathGetter documentsFolder();
// Where `language.json` lives: the documents folder on Windows, the support folder elsewhere.
foundation::PathGetter languageFolder(ProviderContainer& c);
// The system's preferred interface languages, best first.
QStringList systemUiLanguages();

// The user's documents folder, asked anew at each use; tests put a temporary folder here.
inline const Provider<foundation::PathGetter> documentsFolderProvider{
    QStringLiteral("documentsFolderProvider"),
    [](ProviderContainer&) { return std::make_unique<foundation::PathGetter>(documentsFolder()); }};
inline const Provider<foundation::PathGetter> languageFolderProvider{
    QStringLiteral("languageFolderProvider"),
    [](ProviderContainer& c) { return std::make_unique<foundation::PathGetter>(languageFolder(c)); }};

// The languages the system prefers, best first ("fa-IR", "en-GB"); tests put their own here.
inline const Provider<QStringList> systemLanguagesProvider{
    QStringLiteral("systemLanguagesProvider"),
    [](ProviderContainer&) { return std::make_unique<QStringList>(systemUiLanguages()); }};

// The language choice in `language.json` of the language folder, whose path is asked anew for
// every read and write. A file an earlier build left in the documents folder is moved there first.
std::unique_ptr<ui::LanguageStore> makeLanguageStore(ProviderContainer& c);
inline const Provider<ui::LanguageStore> languageStoreProvider{QStringLiteral("languageStoreProvider"),
                                                               makeLanguageStore};

// The interface language choice for the whole run. Persian until the stored choice is read; a
// choice made before the read completes wins over what the read finds.
class AppLanguageSetting : public StateNotifier<ui::AppLanguage> {
    Q_OBJECT
public:
    explicit AppLanguageSetting(const ui::LanguageStore& store, QObject* parent = nullptr);

    // Takes effect at once; completes when the choice is written. A failed write reaches the
    // caller and leaves the choice in effect for this run.
    QCoro::Task<void> choose(ui::AppLanguage language);

    // Whether the stored choice has been read.
    bool restored() const { return restored_; }

signals:
    void restoredChanged();

private:
    QCoro::Task<void> restore();

    const ui::LanguageStore& store_;
    bool restored_ = false;
    bool chosen_ = false;
};

inline const Provider<AppLanguageSetting> appLanguageSettingProvider{
    QStringLiteral("appLanguageSettingProvider"),
    [](ProviderContainer& c) { return std::make_unique<AppLanguageSetting>(c.read(languageStoreProvider)); }};

// The language code the interface shows for a choice: "fa" or "en", and for `system` the first
// of the preferred languages the application has texts for, else English.
QString resolveLanguage(ui::AppLanguage language, const QStringList& preferred);

}  // namespace vepra
