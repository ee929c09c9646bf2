#pragma once

#include "route_core/events/app_errors.h"

#include <QString>

#include <exception>
#include <utility>

namespace ui {

// Runs a screen's callback from an input event; whatever it throws goes to the error sink
// instead of the event loop.
template <class F>
void guarded(const char* area, F&& f) noexcept {
    try {
        std::forward<F>(f)();
    } catch (...) {
        route_core::AppErrors::report(std::current_exception(), std::nullopt, QString::fromLatin1(area));
    }
}

}  // namespace ui
