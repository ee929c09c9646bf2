#pragma once

namespace desktop_platform {

// Attaches to the parent's console, so diagnostic lines reach the terminal that started the
// program; under a debugger without one, opens a console of its own. Nothing depends on it.
void attachOrCreateConsole();

}  // namespace desktop_platform
