/*
 * Destroys entries newest first, and throws StateError when a provider is read during its own
 * making or overridden after it was made.
 */
#include "features/common/application/provider_container.h"

#include "foundation/core/errors.h"

namespace vepra {

// Popped one by one because a vector's own destruction order is not specified.
ProviderContainer::~ProviderContainer() {
    while (!entries_.empty()) entries_.pop_back();
}

void ProviderContainer::beginMaking(const void* key, const QString& name) {
    if (!making_.insert(key).second) {
        throw foundation::StateError(QStringLiteral("Provider %1 depends on itself").arg(name));
    }
}

void ProviderContainer::checkNotMade(const void* key, const QString& name) const {
    if (index_.count(key)) {
        throw foundation::StateError(QStringLiteral("Provider %1 was already made").arg(name));
    }
}

}  // namespace vepra
