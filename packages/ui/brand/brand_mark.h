#pragma once

#include <functional>

class QWidget;

namespace ui {

// The product's mark in the sidebar. The brand layer may supply its logo once, at the very start,
// before anything is shown; without it the mark is the navigation arrow in primary.
class BrandMark {
public:
    // Builds the logo at a size, or gives nothing.
    using LogoHook = std::function<QWidget*(int size)>;

    static constexpr int kSize = 20;

    static void setLogoHook(LogoHook hook);
    static const LogoHook& logoHook();

    // A new widget for the mark at 20 px; the caller owns it.
    static QWidget* of(QWidget* parent = nullptr);
};

}  // namespace ui
