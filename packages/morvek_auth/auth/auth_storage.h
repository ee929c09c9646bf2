#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace morvek_auth {

// Where the sign-in client keeps its session between runs; the host application supplies it.
class MorvekAuthStorage {
public:
    virtual ~MorvekAuthStorage() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;
};

}  // namespace morvek_auth
