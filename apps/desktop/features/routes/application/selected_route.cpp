/*
 * Selecting the id that is already selected returns early and leaves the state untouched.
 */
#include "features/routes/application/selected_route.h"

namespace vepra {

void SelectedRoute::setState(std::optional<QString> id) {
    if (id == state()) return;
    StateNotifier::setState(std::move(id));
}

}  // namespace vepra
