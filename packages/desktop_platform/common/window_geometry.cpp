#include "desktop_platform/common/window_geometry.h"

namespace desktop_platform {

WindowRect scaledForDpi(const WindowRect& logical, unsigned dpi) {
    const double scale = dpi / 96.0;
    auto scaled = [scale](int value) { return static_cast<int>(value * scale); };
    return {scaled(logical.x), scaled(logical.y), scaled(logical.width), scaled(logical.height)};
}

}  // namespace desktop_platform
