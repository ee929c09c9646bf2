#pragma once

#include "ui/l10n/app_language.h"
#include "ui/l10n/byte_file.h"

namespace ui {

// The interface language in `language.json`: {"language":"<name>"}. The store knows no path;
// the application binds the two functions to the file.
class LanguageStore {
public:
    LanguageStore(ReadBytes read, WriteBytes write);

    // The stored language; `fa` for a missing, unreadable or ill-formed file. Never fails.
    QCoro::Task<AppLanguage> read() const;
    // Stores the choice; a failed write reaches the caller.
    QCoro::Task<void> write(AppLanguage language) const;

    // The file's bytes for a language.
    static QByteArray encode(AppLanguage language);
    // The language those bytes name, `fa` when they name none.
    static AppLanguage decode(const QByteArray& bytes);

private:
    ReadBytes read_;
    WriteBytes write_;
};

}  // namespace ui
