#pragma once

#include "features/common/application/provider_container.h"

#include <functional>
#include <memory>

namespace vepra {

class MainWindow;

// Makes every binding the application needs in a run's container: the place hold for the
// player, the file dialogs, the dialogs' window. `main`, the screenshot tour and the test
// fixtures all go through here, so the wiring the tests run is the application's own; tests then
// put their fakes over the seams.
void bindApplication(ProviderContainer& container);

// The window of a run over a bound container; the container must outlive it.
std::unique_ptr<MainWindow> buildMainWindow(ProviderContainer& container);

// One run: its provider container and the window over it, torn down window first.
struct PreparedApp {
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<MainWindow> window;

    PreparedApp();
    PreparedApp(PreparedApp&&) noexcept;
    PreparedApp& operator=(PreparedApp&&) noexcept;
    ~PreparedApp();
};

// The run's one container with the application bound in it and the main window, not yet shown.
// It waits for nothing, so it returns at once. `bind` puts more over the application's wiring
// before the window is built.
PreparedApp prepareApp(const std::function<void(ProviderContainer&)>& bind = {});

}  // namespace vepra
