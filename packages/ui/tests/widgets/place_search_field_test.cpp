/*
 * Drives a real ui::PlaceSearchField in a shown window with simulated keys and clicks, then checks
 * its rows, message, searching state and signals. The fixture gives the field a suggester and a
 * search callback with canned answers; a reply with a gate stays pending until the test opens it,
 * which fixes the order in which answers arrive. Tasks the field starts are kept in the fixture,
 * so they can outlive their window. Replies must be in place before the search that needs them,
 * and make() must run before `edit` or `field` is used.
 */
#include "route_core/place/place_suggest.h"
#include "ui/widgets/place_search_field.h"
#include "ui/widgets/style_util.h"

#include "testing/gate.h"
#include "testing/recording_error_sink.h"
#include "testing/run_task.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>

namespace {

using route_core::GeoPoint;
using route_core::PlaceHit;
using testing_support::Gate;
using testing_support::waitUntil;

// Gives each hit a longer first text than its name, "Alpha, Town" beside "Alpha", so a row titled
// with the wrong one is noticed. The point is the same for every hit, so tests tell hits apart by
// name.
std::vector<PlaceHit> hitsNamed(const QStringList& names) {
    std::vector<PlaceHit> hits;
    for (const QString& name : names)
        hits.push_back(PlaceHit{name + QStringLiteral(", Town"), name, GeoPoint{35.7, 51.4}});
    return hits;
}

// A type of its own lets the failure callback in make() tell a planned failure, which has a text,
// from other exceptions, which get none.
struct SearchFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An answer the test may hold until it opens its gate.
struct Reply {
    std::vector<PlaceHit> hits;
    // Takes effect after the gate, so a reply with both set fails only once it is let go.
    bool fails = false;
    // Null means answering without a wait. The test shares ownership, so it can open the gate and
    // count who waits on it.
    std::shared_ptr<Gate> gate;
};

// Takes the reply by value, so the coroutine owns its hits and its share of the gate; `replies`
// may change while an answer is pending.
QCoro::Task<std::vector<PlaceHit>> answer(Reply reply) {
    if (reply.gate) {
        auto waiting = reply.gate->wait();
        co_await std::move(waiting);
    }
    if (reply.fails) throw SearchFailed("offline");
    co_return reply.hits;
}

// Suggests a hit named after the text.
class FakeSuggester : public route_core::PlaceSuggester {
public:
    QCoro::Task<std::vector<PlaceHit>> suggest(QString text, std::optional<GeoPoint>) override {
        asked.append(text);
        return answer(Reply{hitsNamed({text.trimmed() + QStringLiteral(" suggested")})});
    }
    QStringList asked;
};

class PlaceSearchFieldTest : public ::testing::Test {
public:
    // The direction belongs to the whole application, so a test that turns it must not leave it
    // turned for the next one.
    void SetUp() override { QGuiApplication::setLayoutDirection(Qt::LeftToRight); }
    void TearDown() override { QGuiApplication::setLayoutDirection(Qt::LeftToRight); }

    // A field in a shown window; searches answer from `replies` by their query.
    ui::PlaceSearchField& make(bool hitsUnderMessage = false, bool latinLeftToRight = false, bool keyboard = true) {
        // Destroys the previous window together with its edit and field, so a test may call make()
        // once per case, but pointers kept from an earlier call are then dangling.
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        edit = new QLineEdit(window.get());
        column->addWidget(edit);
        ui::PlaceSearchField::Uses uses;
        uses.suggester = &suggester;
        uses.search = [this](QString query, std::optional<GeoPoint>) {
            searched.append(query);
            // operator[] adds an empty Reply for an unknown query, so a search with no prepared
            // answer finds nothing instead of failing.
            return answer(replies[query]);
        };
        uses.failure = [](const std::exception_ptr& error) -> std::optional<QString> {
            try {
                std::rethrow_exception(error);
            } catch (const SearchFailed& e) {
                return QString::fromLatin1(e.what());
            } catch (...) {
                return std::nullopt;
            }
        };
        uses.near = [] { return std::optional<GeoPoint>(); };
        // The fixture owns the running tasks, so a test can ask how one ended even after the field
        // is gone.
        uses.run = [this](QCoro::Task<void> task) { runs.push_back(testing_support::startTask(std::move(task))); };
        // Reads `prefix` at each call, so a test can change the wording after the field is built.
        uses.nothingFoundText = [this](const QString& submitted) {
            return prefix + QStringLiteral("none for ") + submitted;
        };
        uses.failureText = [this](const QString& failure) { return prefix + QStringLiteral("failed: ") + failure; };
        ui::PlaceSearchField::Look look;
        look.hit.objectName = QStringLiteral("hit");
        look.hit.keyboard = keyboard;
        look.hitsUnderMessage = hitsUnderMessage;
        look.latinLeftToRight = latinLeftToRight;
        field = new ui::PlaceSearchField(edit, std::move(uses), look, window.get());
        column->addWidget(field);
        window->resize(360, 400);
        window->show();
        return *field;
    }

    QStringList rowTitles() const {
        QStringList titles;
        for (ui::TapSurface* row : field->hitRows()) titles.append(row->accessibleName());
        return titles;
    }
    void typeAndSearch(const QString& text) {
        // Key clicks add to the text already there, so it is emptied first.
        edit->clear();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // Without typing, which drops the suggestions of a text under three characters.
    void search(const QString& text) {
        edit->setText(text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    FakeSuggester suggester;
    std::map<QString, Reply> replies;
    QStringList searched;
    QString prefix;
    std::vector<testing_support::StartedTask<void>> runs;
    // Declared after the suggester, the replies and the tasks, and therefore destroyed before
    // them: the field never outlives what its callbacks use.
    std::unique_ptr<QWidget> window;
    QLineEdit* edit = nullptr;
    ui::PlaceSearchField* field = nullptr;
    testing_support::ScopedErrorSink errors;
};

TEST_F(PlaceSearchFieldTest, SuggestsAShortWhileAfterTypingFromThreeCharacters) {
    make();
    QSignalSpy changes(field, &ui::PlaceSearchField::changed);
    QTest::keyClicks(edit, QStringLiteral("Da"));
    // Gives a delayed request time to appear, so the empty list below means that two characters
    // asked for nothing.
    QTest::qWait(600);
    EXPECT_TRUE(suggester.asked.isEmpty());
    EXPECT_TRUE(field->isHidden());
    QTest::keyClicks(edit, QStringLiteral("m"));
    ASSERT_TRUE(waitUntil([&] { return field->hitRows().size() == 1; }));
    EXPECT_EQ(suggester.asked, QStringList{QStringLiteral("Dam")});
    EXPECT_EQ(rowTitles(), QStringList{QStringLiteral("Dam suggested")});
    EXPECT_TRUE(field->isVisible());
    EXPECT_TRUE(field->hitRows()[0]->isVisible());
    EXPECT_GT(field->hitRows()[0]->height(), 0);
    EXPECT_TRUE(field->messageLabel()->isHidden());
    EXPECT_FALSE(field->searching());
    EXPECT_GT(changes.size(), 0);
}

TEST_F(PlaceSearchFieldTest, EnterRunsAFullSearchAndShowsItsAnswer) {
    struct Case {
        const char* name;
        Reply reply;
        bool hitsUnderMessage;
        QStringList rows;  // the hits afterwards
        bool rowsShown;
        QString message;
    };
    // {{}, true} is a reply without hits that fails. The last two cases differ only in
    // hitsUnderMessage: the earlier hit stays in hits() both times, but its row is shown only with
    // the flag on.
    const std::vector<Case> cases = {
        {"hits", {hitsNamed({"Alpha", "Beta"})}, false, {"Alpha", "Beta"}, true, {}},
        {"nothing found keeps the typed text", {}, false, {}, false, "none for  Gamma "},
        {"a failure hides the earlier hits", {{}, true}, false, {"Earlier"}, false, "failed: offline"},
        {"a failure under the earlier hits", {{}, true}, true, {"Earlier"}, true, "failed: offline"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        replies.clear();
        searched.clear();
        replies["Earlier"] = Reply{hitsNamed({"Earlier"})};
        make(c.hitsUnderMessage);
        typeAndSearch(QStringLiteral("Earlier"));
        ASSERT_TRUE(waitUntil([&] { return field->hits().size() == 1 && !field->searching(); }));
        replies["Gamma"] = c.reply;
        // The blanks show that the query arrives trimmed, as "Gamma", while the message repeats
        // the text as submitted: "none for " plus " Gamma " has two blanks in the middle. Typing
        // the text instead would drop the "Earlier" hit that the failure cases rely on.
        search(QStringLiteral(" Gamma "));
        ASSERT_TRUE(waitUntil([&] { return !field->searching(); }));
        // New rows show once the event loop runs.
        QCoreApplication::processEvents();
        EXPECT_EQ(searched, (QStringList{"Earlier", "Gamma"}));
        QStringList names;
        for (const PlaceHit& hit : field->hits()) names.append(hit.name);
        EXPECT_EQ(names, c.rows);
        // The emptiness check comes first because the case that finds nothing has no row to index.
        EXPECT_EQ(!field->hitRows().isEmpty() && field->hitRows()[0]->isVisible(), c.rowsShown);
        EXPECT_EQ(field->message(), c.message);
        EXPECT_EQ(field->messageLabel()->isVisible(), !c.message.isEmpty());
        if (!c.message.isEmpty()) {
            EXPECT_EQ(ui::plainText(field->messageLabel()), c.message);
        }
        EXPECT_TRUE(field->isVisible());
    }
}

TEST_F(PlaceSearchFieldTest, EnterOnBlankTextSearchesNothing) {
    make();
    typeAndSearch(QStringLiteral("   "));
    EXPECT_FALSE(field->searching());
    // `searched` is filled as soon as the callback is entered, so an empty list means no search
    // was started, not just that none has answered.
    EXPECT_TRUE(searched.isEmpty());
    EXPECT_TRUE(field->isHidden());
}

TEST_F(PlaceSearchFieldTest, AnAnswerOvertakenByNewerInputIsDropped) {
    // Each case holds the first search, does something newer, then lets the first answer.
    struct Case {
        const char* name;
        std::function<void(PlaceSearchFieldTest&)> newer;
        QStringList rows;  // shown once everything answered
    };
    // The lambdas take the fixture because make() sets `field` and `edit` later, and anew for each
    // case. In the last case "x" is added to "Older", hence the row "Olderx suggested".
    const std::vector<Case> cases = {
        {"a newer search", [](PlaceSearchFieldTest& t) { t.typeAndSearch(QStringLiteral("Newer")); }, {"Newer"}},
        {"a pick", [](PlaceSearchFieldTest& t) { t.field->pick(0); }, {}},
        {"clearing", [](PlaceSearchFieldTest& t) { t.field->clear(); }, {}},
        {"typing",
         [](PlaceSearchFieldTest& t) { QTest::keyClicks(t.edit, QStringLiteral("x")); },
         {"Olderx suggested"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        replies.clear();
        auto gate = std::make_shared<Gate>();
        replies["Older"] = Reply{hitsNamed({"Older"}), false, gate};
        replies["Shown"] = Reply{hitsNamed({"Shown"})};
        replies["Newer"] = Reply{hitsNamed({"Newer"})};
        make();
        // Puts one hit in place, so that pick(0) has something to pick while "Older" is held.
        typeAndSearch(QStringLiteral("Shown"));
        ASSERT_TRUE(waitUntil([&] { return field->hits().size() == 1 && !field->searching(); }));
        search(QStringLiteral("Older"));
        // Until the gate has a waiter, the first search may not have reached it, and the newer
        // input would overtake nothing.
        ASSERT_TRUE(waitUntil([&] { return gate->waiting() == 1; }));
        EXPECT_TRUE(field->searching());
        c.newer(*this);
        gate->open();
        ASSERT_TRUE(waitUntil([&] { return gate->waiting() == 0 && !field->searching(); }));
        // Typing brings rows only after the suggestion delay, which the wait above does not look
        // for. Cases that expect no rows must skip this wait, as it would time out.
        if (!c.rows.isEmpty()) {
            ASSERT_TRUE(waitUntil([&] { return !field->hitRows().isEmpty(); }));
        }
        // Time for a dropped answer to show itself.
        QTest::qWait(500);
        EXPECT_EQ(rowTitles(), c.rows);
        EXPECT_TRUE(field->message().isEmpty());
    }
}

TEST_F(PlaceSearchFieldTest, TheNewestSearchKeepsTheSpinner) {
    auto held = std::make_shared<Gate>();
    auto newest = std::make_shared<Gate>();
    replies["First"] = Reply{hitsNamed({"First"}), false, held};
    replies["Second"] = Reply{hitsNamed({"Second"}), false, newest};
    make();
    typeAndSearch(QStringLiteral("First"));
    typeAndSearch(QStringLiteral("Second"));
    ASSERT_TRUE(waitUntil([&] { return held->waiting() == 1 && newest->waiting() == 1; }));
    // Lets the older search go first. Its answer must neither end the searching state nor fill the
    // hits while the second is still held.
    held->open();
    ASSERT_TRUE(waitUntil([&] { return held->waiting() == 0; }));
    EXPECT_TRUE(field->searching());
    EXPECT_TRUE(field->hits().empty());
    newest->open();
    ASSERT_TRUE(waitUntil([&] { return !field->searching(); }));
    EXPECT_EQ(rowTitles(), QStringList{"Second"});
}

TEST_F(PlaceSearchFieldTest, AFieldGoneBeforeItsAnswerIsLeftAlone) {
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing" : "answering");
        auto gate = std::make_shared<Gate>();
        replies["Late"] = Reply{hitsNamed({"Late"}), fails, gate};
        make();
        typeAndSearch(QStringLiteral("Late"));
        ASSERT_TRUE(waitUntil([&] { return gate->waiting() == 1; }));
        // Destroys the field while its search is suspended at the gate. The task lives on in
        // `runs` and resumes with no field to report to.
        window.reset();
        gate->open();
        ASSERT_TRUE(waitUntil([&] { return runs.back().finished(); }));
        // Holds for the failing case too, so the SearchFailed must be dealt with inside the task
        // and reach neither the result nor the error sink.
        EXPECT_NO_THROW(runs.back().result());
        EXPECT_TRUE(errors.reports().isEmpty()) << errors.reports().join('\n').toStdString();
    }
}

TEST_F(PlaceSearchFieldTest, AHitIsPickedWithTheKeyboardOrTheMouse) {
    replies["Two"] = Reply{hitsNamed({"One", "Two"})};
    for (bool keyboard : {true, false}) {
        SCOPED_TRACE(keyboard ? "keyboard rows" : "mouse rows");
        make(false, false, keyboard);
        QStringList picked;
        QObject::connect(field, &ui::PlaceSearchField::picked, [&](const PlaceHit& hit) { picked.append(hit.name); });
        typeAndSearch(QStringLiteral("Two"));
        // A suggestion brings one row, so two rows can only be the answer to the search.
        ASSERT_TRUE(waitUntil([&] { return field->hitRows().size() == 2; }));
        ui::TapSurface* second = field->hitRows()[1];
        if (keyboard) {
            // Qt reports a focus widget only while a window of the application is active; without
            // this, focusWidget() could be null.
            window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
            edit->setFocus();
            // The first Tab goes from the edit to row one and the second to row two, so the target
            // is looked up again for each key.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            ASSERT_EQ(QApplication::focusWidget(), second);
            QTest::keyClick(second, Qt::Key_Return);
        } else {
            EXPECT_EQ(second->focusPolicy(), Qt::NoFocus);
            QTest::mouseClick(second, Qt::LeftButton);
        }
        ASSERT_TRUE(waitUntil([&] { return picked.size() == 1; }));
        EXPECT_EQ(picked, QStringList{"Two"});
        EXPECT_TRUE(field->hits().empty());
        EXPECT_TRUE(field->isHidden());
        EXPECT_EQ(edit->text(), "Two");
    }
}

TEST_F(PlaceSearchFieldTest, ALatinTextRunsLeftToRightInARightToLeftInterface) {
    struct Case {
        Qt::LayoutDirection ui;
        const char* text;
        bool follows;
        Qt::LayoutDirection edit;
    };
    // `follows` is passed on as latinLeftToRight. In a right-to-left interface it turns the edit
    // for Latin letters and for bare numbers, but not for Persian or empty text; a left-to-right
    // interface keeps its direction even for Persian.
    const Case cases[] = {
        {Qt::RightToLeft, "Azadi Square", true, Qt::LeftToRight},
        {Qt::RightToLeft, "35.7, 51.4", true, Qt::LeftToRight},
        {Qt::RightToLeft, "میدان آزادی", true, Qt::RightToLeft},
        {Qt::RightToLeft, "", true, Qt::RightToLeft},
        {Qt::LeftToRight, "Azadi Square", true, Qt::LeftToRight},
        {Qt::LeftToRight, "میدان آزادی", true, Qt::LeftToRight},
        {Qt::RightToLeft, "Azadi Square", false, Qt::RightToLeft},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.ui == Qt::RightToLeft ? " in rtl" : " in ltr") +
                     (c.follows ? "" : ", not following"));
        QGuiApplication::setLayoutDirection(c.ui);
        make(false, c.follows);
        edit->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(edit->layoutDirection(), c.edit);
        // True only where the text runs against the interface, so Latin text in a left-to-right
        // interface gives false.
        EXPECT_EQ(field->textLeftToRight(), c.ui == Qt::RightToLeft && c.edit == Qt::LeftToRight);
    }
    // The interface turning round turns the text with it.
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    make(false, true);
    edit->setText(QStringLiteral("Azadi"));
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    ASSERT_TRUE(waitUntil([&] { return field->textLeftToRight(); }));
    EXPECT_EQ(edit->layoutDirection(), Qt::LeftToRight);
}

TEST_F(PlaceSearchFieldTest, AChangeOfLanguageRewordsTheMessage) {
    make();
    typeAndSearch(QStringLiteral("Nowhere"));
    ASSERT_TRUE(waitUntil([&] { return !field->searching(); }));
    EXPECT_EQ(ui::plainText(field->messageLabel()), "none for Nowhere");
    prefix = QStringLiteral("fa: ");
    QEvent change(QEvent::LanguageChange);
    // sendEvent delivers before it returns, so the label can be checked at once. "Nowhere" in the
    // new wording shows that the submitted text was kept, not just the finished message.
    QApplication::sendEvent(field, &change);
    EXPECT_EQ(ui::plainText(field->messageLabel()), "fa: none for Nowhere");
}

}  // namespace
