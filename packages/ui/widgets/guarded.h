#pragma once

#include "foundation/events/app_errors.h"

#include <QString>

#include <exception>
#include <string_view>
#include <utility>

namespace ui {

// One of the system's area words, checked when the program is compiled: the kit reports under
// no other word.
class AreaWord {
public:
    static constexpr std::string_view words[] = {"automation", "backup", "directions", "edit_route",
                                                 "map",        "places", "playback",   "player_settings",
                                                 "reroute",    "routes", "routing"};

    // Not constexpr on purpose: reaching it while compiling stops the build.
    static void notAnAreaWord() {}

    consteval AreaWord(const char* word) : word_(word) {
        bool known = false;
        for (std::string_view w : words) known = known || w == std::string_view(word);
        if (!known) notAnAreaWord();
    }

    QString text() const { return QString::fromLatin1(word_); }
    bool operator==(const AreaWord& other) const { return std::string_view(word_) == other.word_; }

private:
    const char* word_;
};

// Runs a kit widget's callback from an input event; whatever it throws goes to the error sink
// instead of the event loop. The application's own slots use its `guarded`, which also says so
// in the window.
template <class F>
void guarded(AreaWord area, F&& f) noexcept {
    try {
        std::forward<F>(f)();
    } catch (...) {
        foundation::reportCurrent(area.text());
    }
}

}  // namespace ui
