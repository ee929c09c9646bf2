// The status pill of the playing route in the library, in both languages.
#include "features/routes/presentation/playback_status_label.h"
#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

#include <tuple>

namespace vepra {
namespace {

TEST(PlaybackStatusLabel, EveryStatusInBothLanguages) {
    using S = DesktopPlaybackStatus;
    // Idle is expected to have an empty label in both languages, so a placeholder word added for
    // it would fail here.
    const std::tuple<S, const char*, const char*> statuses[] = {
        {S::idle, "", ""},
        {S::starting, "Starting", "در حال شروع"},
        {S::playing, "Playing", "در حال پخش"},
        {S::paused, "Paused", "مکث شده"},
        {S::finished, "Finished", "تمام شد"},
        {S::error, "Failed", "ناموفق"},
    };
    // The expected texts are raw UTF-8 bytes, hence fromUtf8; read as Latin-1, a Persian letter of
    // two bytes would become two characters and never match.
    for (const auto& [status, e, f] : statuses) {
        EXPECT_EQ(AppLabels::playbackStatusLabel(AppLocalizations::english(), status), QString::fromUtf8(e));
        EXPECT_EQ(AppLabels::playbackStatusLabel(AppLocalizations::persian(), status), QString::fromUtf8(f));
    }
}

}  // namespace
}  // namespace vepra
