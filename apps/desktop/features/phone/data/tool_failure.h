#pragma once

#include "foundation/core/errors.h"

namespace vepra {

// A phone's tool did not do what it was asked; the message is the tool's own error.
class ToolFailure : public foundation::Exception {
public:
    using Exception::Exception;
    QString toString() const override { return message(); }
};

}  // namespace vepra
