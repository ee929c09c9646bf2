#pragma once

#include "features/common/application/provider_container.h"

#include <QStringList>

#include <chrono>
#include <memory>

namespace vepra {

// The end of a run, however the program ends (its window closed, the tray's Quit, a signal, the
// session ending): a route that runs and a place that is held stop the way Stop stops them, so
// the phone reports its real location again, and a phone that does not answer holds the end up
// no longer than the bound. Then the folders made for the tools go. Once per run.
class OrderlyEnd {
public:
    static constexpr std::chrono::milliseconds kBound{3000};

    struct Outcome {
        // The phones that were playing or holding, by name; empty when none was.
        QStringList phones;
        // Every one of them was told within the bound.
        bool told = true;
        // From the start of the end until the phones were told, or the bound passed.
        std::chrono::milliseconds took{0};
    };

    explicit OrderlyEnd(ProviderContainer& container, std::chrono::milliseconds bound = kBound);

    // Runs the event loop's work until the phones were told or the bound passed; a second call
    // gives the first outcome at once.
    Outcome finish();
    bool finished() const { return finished_; }

private:
    ProviderContainer& container_;
    std::chrono::milliseconds bound_;
    bool finished_ = false;
    Outcome outcome_;
};

}  // namespace vepra
