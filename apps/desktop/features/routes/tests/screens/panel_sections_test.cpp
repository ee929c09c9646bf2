// The player panel's speed chips and live readout, from the values they are given.
#include "features/routes/application/desktop_player_settings.h"
#include "features/routes/application/routes_providers.h"
#include "features/routes/presentation/panel_controls.h"
#include "features/routes/presentation/player_panel.h"
#include "features/routes/presentation/routes_page.h"
#include "shell/frame/desktop_shell.h"
#include "testing/app/app_harness.h"
#include "testing/geo_points.h"
#include "testing/run_task.h"
#include "ui/widgets/app_chip.h"
#include "ui/widgets/removable_chip.h"
#include "ui/widgets/style_util.h"

#include <QLabel>
#include <QLayout>
#include <QToolButton>
#include <gtest/gtest.h>

#include <optional>

namespace vepra {
namespace {

using foundation::Micros;
using testing_support::AppHarness;
using testing_support::at;
using testing_support::waitUntil;

// One running app is taken through a row of speeds, so each case also checks that the chip
// selected by the case before it is cleared.
TEST(PanelSettings, OnlyAPresetItselfSelectsItsChip) {
    AppHarness::Options o;
    o.languageFile = QByteArray(R"({"language":"en"})");
    AppHarness h(o);
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(waitUntil([&] { return h.app().languageCode() == "en"; }));
    testing_support::runTask(
        h.container().read(routesProvider).addDrawn(QStringLiteral("Walk"), {at(52.0, 4.0), at(52.01, 4.01)}));
    auto& page = *qobject_cast<RoutesPage*>(h.shell().currentPage());
    DesktopPlayerSettings& settings = h.container().read(desktopPlayerSettingsProvider);
    // Work still pending in the settings could otherwise overlap with the speeds that the loop
    // sets.
    testing_support::runTask(settings.settled());
    struct Case {
        route_core::SpeedProfile speed;
        int selected;  // index of the chip, -1 for none
    };
    // The order counts: a custom speed after car has to clear chip 2, and truck then has to select
    // chip 3 from a state with none selected. A custom 50 must select none, so a custom profile is
    // not matched to a chip by its number.
    const Case cases[] = {{route_core::SpeedProfile::car(), 2},
                          {route_core::SpeedProfile::custom(12.5), -1},
                          {route_core::SpeedProfile::custom(50), -1},
                          {route_core::SpeedProfile::truck(), 3}};
    for (const Case& c : cases) {
        settings.setSpeed(c.speed);
        // The chips are fetched again after each change, so the check does not rely on the panel
        // keeping the same chip objects.
        const auto& chips = page.playerPanel()->settings()->speedChips();
        ASSERT_EQ(chips.size(), 4u);
        // With -1 the comparison is false for all four indexes, so every chip must be unchecked;
        // with 2 it is true for the third chip alone.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(chips[i]->isChecked(), i == c.selected) << c.speed.kmh << " chip " << i;
    }
    EXPECT_EQ(page.playerPanel()->settings()->speedChips()[0]->options().value, std::optional<QString>("5 km/h"));
}

// The chip is tested in a bare host widget without the app, so nothing but the host's layout
// direction decides where its parts go.
TEST(RemovableChip, ItsInsetsFollowTheReadingDirectionAlsoWhenItChanges) {
    // The scenario chip and the detour's chip with its glyph: the inset before the first part and
    // after the delete button sit on the reading side.
    struct Case {
        std::optional<ui::AppIcon> glyph;
        // Pixels from the chip's edge on the reading side to its first part: 12 before text, 10
        // before a glyph.
        int lead;
    };
    for (const Case& c : {Case{std::nullopt, 12}, Case{ui::AppIcon::routeFork, 10}}) {
        SCOPED_TRACE(c.glyph ? "with a glyph" : "plain");
        QWidget host;
        host.setLayoutDirection(Qt::LeftToRight);
        const QString label = QStringLiteral("Jitter 8 m, 30 s · at 01:00");
        // The host owns the chip as its parent and deletes it at the end of each case.
        auto* chip = new ui::RemovableChip(label, {.glyph = c.glyph, .removable = true}, &host);
        host.resize(400, 40);
        host.show();
        // Going back to left-to-right catches insets that are mirrored once and then stay
        // mirrored.
        for (const Qt::LayoutDirection d : {Qt::LeftToRight, Qt::RightToLeft, Qt::LeftToRight}) {
            SCOPED_TRACE(d == Qt::RightToLeft ? "rtl" : "ltr");
            host.setLayoutDirection(d);
            // The host has no layout, so the chip must be sized by hand. Activating its own layout
            // places the parts at once instead of at a later event.
            chip->resize(chip->sizeHint());
            chip->layout()->activate();
            // The first part: the glyph, or the text.
            QRect first;
            for (QLabel* l : chip->findChildren<QLabel*>()) {
                // With a glyph the first part is the label that holds a pixmap, otherwise the one
                // whose plain text is the whole label. If none matches, the rectangle stays
                // invalid and the assertion after the loop stops the test.
                if (c.glyph ? !l->pixmap().isNull() : ui::plainText(l) == label) first = l->geometry();
            }
            ASSERT_TRUE(first.isValid());
            const QRect remove = chip->deleteButton()->geometry();
            if (d == Qt::RightToLeft) {
                // QRect::right() is the last pixel inside, hence the 1: in a chip 200 px wide, a
                // text ending at pixel 187 leaves 199 - 187 = 12.
                EXPECT_EQ(chip->width() - 1 - first.right(), c.lead) << "clear of the rounded end";
                EXPECT_EQ(remove.left(), 4);
            } else {
                EXPECT_EQ(first.left(), c.lead);
                EXPECT_EQ(chip->width() - 1 - remove.right(), 4);
            }
        }
    }
}

// progressOf works from the state alone, so the states are built by hand and no app or playback is
// started.
TEST(PanelLive, LeftNeverGoesBelowZeroAndNothingShowsWithoutASample) {
    auto sample = [](int second, double lat) {
        route_core::TimelineSample s;
        s.offset = Micros(second * 1'000'000LL);
        s.lat = lat;
        s.lng = 4.0;
        return s;
    };
    DesktopPlaybackState state;
    // A fresh state has no timeline, and the answer is then no value rather than zeros.
    EXPECT_FALSE(PanelLive::progressOf(state).has_value());
    // Two samples ten seconds apart; 0.001 degrees of latitude is about 111 m, which agrees with
    // the length given.
    state.timeline = route_core::Timeline(std::vector<route_core::TimelineSample>{sample(0, 52.0), sample(10, 52.001)},
                                          route_core::PlaybackRepeat::once, Micros(10'000'000), 111.0);
    // One running total per sample; the state's index picks the distance done from it.
    state.cumulativeMeters = std::vector<double>{0.0, 111.0};
    struct Case {
        long long elapsedSeconds;
        int index;
        double done;
        long long leftSeconds;
    };
    // At 4 s, 10 - 4 = 6 s are left, while the distance stays 0 because it follows the sample
    // index and not the time. At 13 s the difference would be -3 s and has to come out as 0.
    for (const Case& c : {Case{4, 0, 0.0, 6}, Case{10, 1, 111.0, 0}, Case{13, 1, 111.0, 0}}) {
        state.elapsed = Micros(c.elapsedSeconds * 1'000'000);
        state.index = c.index;
        const auto p = PanelLive::progressOf(state);
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->left, Micros(c.leftSeconds * 1'000'000)) << c.elapsedSeconds;
        EXPECT_DOUBLE_EQ(p->doneMeters, c.done);
        EXPECT_DOUBLE_EQ(p->totalMeters, 111.0);
    }
}

}  // namespace
}  // namespace vepra
