#pragma once

#include "features/common/application/notifier.h"

#include <QString>

#include <optional>

namespace vepra {

// The device id the user picked, or none.
class SelectedDevice : public StateNotifier<std::optional<QString>> {
public:
    void select(std::optional<QString> id) { setState(std::move(id)); }
};

}  // namespace vepra
