#pragma once

#include "foundation/core/errors.h"

namespace morvek_auth {

// A refusal of the operating system's protection (or of its stand-in): the data cannot be
// protected or does not open for this user.
class OsError : public foundation::Exception {
public:
    using Exception::Exception;
    QString toString() const override { return QStringLiteral("OsError: ") + message(); }
};

}  // namespace morvek_auth
