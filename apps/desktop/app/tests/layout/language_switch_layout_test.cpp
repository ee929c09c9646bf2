// A language chosen while the window is open lays every page out as a start in that language
// does: the same widgets at the same places, with a full library or an empty one.
#include "features/routes/application/routes_providers.h"
#include "shell/frame/desktop_shell.h"
#include "shell/router/desktop_tab.h"
#include "testing/app/app_harness.h"
#include "testing/geo_points.h"
#include "testing/run_task.h"

#include <QCoreApplication>
#include <QMap>
#include <QProgressBar>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace vepra {
namespace {

using testing_support::AppHarness;
using testing_support::at;
using testing_support::waitUntil;

// Every shown widget of the window, keyed by its path of class names and sibling positions.
using Geometry = QMap<QString, QRect>;

void collectGeometry(QWidget* widget, QWidget* window, const QString& path, Geometry& out) {
    int index = 0;
    for (QObject* child : widget->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->isWindow()) continue;
        const QString key = path + QLatin1Char('/') + QString::fromLatin1(w->metaObject()->className()) +
                            QLatin1Char('#') + QString::number(index++);
        if (!w->isVisibleTo(window)) continue;
        out.insert(key, QRect(w->mapTo(window, QPoint(0, 0)), w->size()));
        collectGeometry(w, window, key, out);
    }
}

QString firstDifferences(const Geometry& got, const Geometry& want) {
    QStringList lines;
    for (auto it = want.cbegin(); it != want.cend() && lines.size() < 12; ++it) {
        const auto found = got.constFind(it.key());
        if (found == got.cend()) {
            lines << QStringLiteral("missing %1").arg(it.key());
        } else if (*found != *it) {
            lines << QStringLiteral("%1: %2,%3 %4x%5 instead of %6,%7 %8x%9")
                         .arg(it.key())
                         .arg(found->x())
                         .arg(found->y())
                         .arg(found->width())
                         .arg(found->height())
                         .arg(it->x())
                         .arg(it->y())
                         .arg(it->width())
                         .arg(it->height());
        }
    }
    for (auto it = got.cbegin(); it != got.cend() && lines.size() < 12; ++it) {
        if (!want.contains(it.key())) lines << QStringLiteral("extra %1").arg(it.key());
    }
    return lines.join(QLatin1Char('\n'));
}

QByteArray languageFile(const char* code) { return QByteArray(R"({"language":")") + code + "\"}"; }

// Fills the library, then shows each tab in turn (from the last, so the routes page is visited
// once more at the end) and records the window as each tab shows it.
QMap<DesktopTab, Geometry> eachPage(AppHarness& h, int routes) {
    for (int i = 0; i < routes; ++i) {
        testing_support::runTask(h.container()
                                     .read(routesProvider)
                                     .addDrawn(QStringLiteral("Walk %1").arg(i + 1),
                                               {at(52.0 + i * 0.01, 4.0), at(52.01 + i * 0.01, 4.02)}));
    }
    h.settle();
    QMap<DesktopTab, Geometry> pages;
    for (auto it = kDesktopTabs.rbegin(); it != kDesktopTabs.rend(); ++it) {
        h.clickTab(*it);
        h.settle();
        // The devices page shows its check of the tools until it answered; compared once done.
        if (*it == DesktopTab::devices) {
            waitUntil([&h] {
                for (auto* bar : h.shell().currentPage()->findChildren<QProgressBar*>()) {
                    if (bar->isVisibleTo(&h.window())) return false;
                }
                return true;
            });
            h.settle();
        }
        // What a language change replaced is gone before the count.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Geometry g;
        collectGeometry(&h.window(), &h.window(), QString(), g);
        pages.insert(*it, g);
    }
    return pages;
}

struct SwitchCase {
    const char* name;
    const char* from;
    ui::AppLanguage to;
    const char* toCode;
    int routes;
};

void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class LanguageSwitchLayout : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(LanguageSwitchLayout, EveryPageIsLaidOutAsAFreshStartInTheNewLanguage) {
    const SwitchCase& c = GetParam();
    QMap<DesktopTab, Geometry> fresh;
    {
        AppHarness::Options o;
        o.languageFile = languageFile(c.toCode);
        AppHarness h(o);
        ASSERT_TRUE(h.start());
        ASSERT_TRUE(waitUntil([&] { return h.app().languageCode() == c.toCode; }));
        fresh = eachPage(h, c.routes);
    }
    AppHarness::Options o;
    o.languageFile = languageFile(c.from);
    AppHarness h(o);
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(waitUntil([&] { return h.app().languageCode() == c.from; }));
    // Every page is made and laid out in the first language before the switch.
    eachPage(h, c.routes);
    h.choose(c.to);
    ASSERT_EQ(h.app().languageCode(), c.toCode);
    h.settle();
    // Visited again in the same order, with no routes added.
    const QMap<DesktopTab, Geometry> switched = eachPage(h, 0);
    for (DesktopTab tab : kDesktopTabs) {
        EXPECT_TRUE(switched.value(tab) == fresh.value(tab))
            << "tab " << tabPath(tab).toStdString() << "\n"
            << firstDifferences(switched.value(tab), fresh.value(tab)).toStdString();
    }
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Directions, LanguageSwitchLayout,
                         ::testing::Values(SwitchCase{"faToEnWithRoutes", "fa", ui::AppLanguage::en, "en", 10},
                                           SwitchCase{"enToFaWithRoutes", "en", ui::AppLanguage::fa, "fa", 10},
                                           SwitchCase{"faToEnEmpty", "fa", ui::AppLanguage::en, "en", 0},
                                           SwitchCase{"enToFaEmpty", "en", ui::AppLanguage::fa, "fa", 0}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace vepra
