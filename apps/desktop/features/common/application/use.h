#pragma once

#include "features/common/application/provider_container.h"

namespace vepra {

// One holder or service a screen uses, handed to it by the application's root. It is read the
// first time it is asked for, as before, so making a screen makes nothing it does not need yet;
// the screen names what it uses and cannot reach anything else.
template <class T>
class Use {
public:
    Use(ProviderContainer& container, const Provider<T>& provider) : container_(&container), provider_(&provider) {}

    T& operator()() const { return container_->read(*provider_); }

private:
    ProviderContainer* container_;
    const Provider<T>* provider_;
};

}  // namespace vepra
