#pragma once

// Header-only: only programs that link morvek_auth include it.
#include "foundation/core/errors.h"
#include "morvek_auth/auth/auth_storage.h"

#include <QMap>
#include <QString>

#include <stdexcept>

namespace testing_support {

// A sign-in session store in memory that counts its writes and can be told to fail.
class MemoryAuthStorage : public morvek_auth::MorvekAuthStorage {
public:
    QMap<QString, QString> entries;
    int writes = 0;
    int removes = 0;
    bool failWrites = false;
    bool failReads = false;

    QCoro::Task<std::optional<QString>> read(QString key) override {
        if (failReads) throw foundation::FormatException(QStringLiteral("store unreadable"));
        if (!entries.contains(key)) co_return std::nullopt;
        co_return entries.value(key);
    }
    QCoro::Task<void> write(QString key, QString value) override {
        ++writes;
        if (failWrites) throw foundation::FormatException(QStringLiteral("disk full"));
        entries.insert(key, value);
        co_return;
    }
    QCoro::Task<void> remove(QString key) override {
        ++removes;
        if (failWrites) throw foundation::FormatException(QStringLiteral("disk full"));
        entries.remove(key);
        co_return;
    }
};

}  // namespace testing_support
