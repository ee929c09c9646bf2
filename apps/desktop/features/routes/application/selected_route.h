#pragma once

#include "features/common/application/notifier.h"

#include <QString>

#include <optional>

namespace vepra {

// The selected saved route's id; the screens, the player and the command table set it.
class SelectedRoute : public StateNotifier<std::optional<QString>> {
public:
    using StateNotifier::setState;
    using StateNotifier::StateNotifier;
};

}  // namespace vepra
