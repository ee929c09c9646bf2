// A route's name on a Persian screen at the narrow widths a window takes (half of a 1366 px
// screen and below) wraps between words, never inside one.
#include "features/routes/application/routes_providers.h"
#include "features/routes/presentation/player_panel.h"
#include "features/routes/presentation/routes_page.h"
#include "shell/frame/clamped_text.h"
#include "shell/frame/desktop_shell.h"
#include "testing/app/app_harness.h"
#include "testing/geo_points.h"
#include "testing/run_task.h"

#include <QFont>
#include <gtest/gtest.h>

namespace vepra {
namespace {

using testing_support::AppHarness;
using testing_support::at;
using testing_support::waitUntil;

// Where a line ends inside a word: the letters on both sides of the break.
QString brokenWord(const QStringList& lines) {
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QString& before = lines[i];
        const QString& after = lines[i + 1];
        if (before.isEmpty() || after.isEmpty()) continue;
        if (before.back().isLetterOrNumber() && after.front().isLetterOrNumber()) return before + "/" + after;
    }
    return {};
}

TEST(NarrowTitles, ARoutesNameBreaksBetweenWordsAtNarrowWidthsInPersian) {
    // What is looked for: a column narrower than the word breaks it ("Sunda/y").
    ASSERT_FALSE(brokenWord(clampLines(QStringLiteral("Sunday"), QFont(), 25, 3)).isEmpty());
    AppHarness::Options o;
    o.languageFile = QByteArray(R"({"language":"fa"})");
    AppHarness h(o);
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(waitUntil([&] { return h.app().languageCode() == "fa"; }));
    const route_core::SavedRoute saved =
        testing_support::runTask(h.container()
                                     .read(routesProvider)
                                     .addDrawn(QStringLiteral("Sunday morning ride along the canal to the old harbour"),
                                               {at(52.0, 4.0), at(52.01, 4.01)}));
    h.container().read(selectedRouteProvider).setState(saved.id);
    auto* page = qobject_cast<RoutesPage*>(h.shell().currentPage());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return page->playerPanel()->isVisible(); }));
    for (const int width : {700, 683, 640}) {
        SCOPED_TRACE(width);
        h.window().resize(width, 600);
        ASSERT_TRUE(waitUntil([&] { return h.window().width() == width; }));
        h.settle();
        int seen = 0;
        for (ClampedText* text : h.window().findChildren<ClampedText*>()) {
            if (!text->isVisible() || text->text().isEmpty()) continue;
            ++seen;
            const QStringList lines = text->shownLines();
            EXPECT_TRUE(brokenWord(lines).isEmpty()) << text->objectName().toStdString() << " " << text->width()
                                                     << " px: " << lines.join(" | ").toStdString();
        }
        EXPECT_GT(seen, 0) << "the panel shows the route's name";
    }
}

}  // namespace
}  // namespace vepra
