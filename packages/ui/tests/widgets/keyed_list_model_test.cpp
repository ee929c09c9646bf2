/*
 * Checks that replacing the rows of a keyed list model tells the attached views as little as
 * possible. Each case fills the model, attaches spies, sets a second list and compares the signals
 * with the expected ones. One row put in or taken out is announced as such, changed values as
 * dataChanged, and a bigger rearrangement as a reset. Qt's own model tester watches throughout,
 * and the key lookup has to match the rows after each change.
 */
#include "ui/widgets/keyed_list_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <vector>

namespace {

// The key says which row it is and the value what it shows. Equality compares both, so the same
// key with another value counts as a changed row rather than a new one.
struct Row {
    QString key;
    int value = 0;
    bool operator==(const Row&) const = default;
};

// The smallest usable model: the base gets a function that reads the key, and only the displayed
// text is added here.
class Rows : public ui::KeyedListModel<Row> {
public:
    Rows() : KeyedListModel([](const Row& r) { return r.key; }) {}
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || role != Qt::DisplayRole) return {};
        return at(index.row()).key + QLatin1Char('=') + QString::number(at(index.row()).value);
    }
};

// Every character becomes one row's key, so "abc" gives rows a, b and c, all with the same value.
std::vector<Row> rows(const char* keys, int value = 0) {
    std::vector<Row> out;
    for (const char* k = keys; *k; ++k) out.push_back({QString(QLatin1Char(*k)), value});
    return out;
}

QString keysOf(const Rows& model) {
    QString out;
    for (const Row& r : model.rows()) out += r.key;
    return out;
}

// What the views were told about one new list.
struct Told {
    int inserted = 0, removed = 0, resets = 0, changed = 0;
    // A place of -1 means that no position is checked.
    int insertedAt = -1, removedAt = -1;
};

// The expected numbers stand in the order of Told's fields: inserted, removed, resets, changed,
// then the two places. Moves and changes of two rows at once are expected as one reset with no row
// signals beside it.
TEST(KeyedListModel, TellsTheViewsOnlyWhatChangedAndPassesQtsModelChecks) {
    struct Case {
        const char* what;
        const char* before;
        std::vector<Row> next;
        Told told;
    };
    std::vector<Row> changedTwo = rows("abcd");
    changedTwo[1].value = 1;
    changedTwo[2].value = 2;
    std::vector<Row> insertedAndChanged = rows("axbc");
    insertedAndChanged[3].value = 5;
    const Case cases[] = {
        {"the same list", "abc", rows("abc"), {}},
        {"two neighbours changed", "abcd", changedTwo, {0, 0, 0, 1}},
        {"one put in the middle", "abc", rows("axbc"), {1, 0, 0, 0, 1, -1}},
        {"one put first", "abc", rows("xabc"), {1, 0, 0, 0, 0, -1}},
        {"one put last", "abc", rows("abcx"), {1, 0, 0, 0, 3, -1}},
        {"one put in, another changed", "abc", insertedAndChanged, {1, 0, 0, 1, 1, -1}},
        {"one taken out", "abcd", rows("acd"), {0, 1, 0, 0, -1, 1}},
        {"the last taken out", "abcd", rows("abc"), {0, 1, 0, 0, -1, 3}},
        {"the only one taken out", "a", {}, {0, 1, 0, 0, -1, 0}},
        {"the first into an empty list", "", rows("a"), {1, 0, 0, 0, 0, -1}},
        {"a row moved", "abcd", rows("acbd"), {0, 0, 1, 0}},
        {"the first moved last", "abcd", rows("bcda"), {0, 0, 1, 0}},
        {"two put in", "ab", rows("axby"), {0, 0, 1, 0}},
        {"two taken out", "abcd", rows("ad"), {0, 0, 1, 0}},
        {"a new list", "abc", rows("xyz"), {0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        Rows model;
        // In Fatal mode a broken model rule aborts the run at once. It is attached before the
        // first fill so that it sees that change too.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setRows(rows(c.before));
        // The spies come after the first fill, so they count only what the second list causes.
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.setRows(c.next);

        EXPECT_EQ(model.rows(), c.next) << c.what;
        EXPECT_EQ(inserted.count(), c.told.inserted) << c.what;
        EXPECT_EQ(removed.count(), c.told.removed) << c.what;
        EXPECT_EQ(resets.count(), c.told.resets) << c.what;
        EXPECT_EQ(changed.count(), c.told.changed) << c.what;
        if (c.told.insertedAt >= 0 && !inserted.isEmpty()) {
            // The signal's arguments are parent, first and last. For a single row first and last
            // are the same.
            EXPECT_EQ(inserted.first().at(1).toInt(), c.told.insertedAt) << c.what;
            EXPECT_EQ(inserted.first().at(2).toInt(), c.told.insertedAt) << c.what;
        }
        if (c.told.removedAt >= 0 && !removed.isEmpty()) {
            EXPECT_EQ(removed.first().at(1).toInt(), c.told.removedAt) << c.what;
        }
        // Each key is found at its row after every kind of change.
        for (int i = 0; i < model.rowCount(); ++i) EXPECT_EQ(model.rowOf(model.at(i).key), i) << c.what;
        EXPECT_EQ(model.rowOf(QStringLiteral("none")), -1) << c.what;
    }
}

// Rows 0, 2, 3 and 5 change. Rows 2 and 3 are neighbours and share one signal, so three are sent:
// 0 to 0, 2 to 3 and 5 to 5.
TEST(KeyedListModel, AChangeRunIsOneAnnouncementPerRunOfNeighbours) {
    Rows model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setRows(rows("abcdef"));
    std::vector<Row> next = rows("abcdef");
    for (int i : {0, 2, 3, 5}) next[static_cast<std::size_t>(i)].value = 9;
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setRows(next);
    ASSERT_EQ(changed.count(), 3);
    const std::pair<int, int> runs[] = {{0, 0}, {2, 3}, {5, 5}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(changed.at(i).at(0).toModelIndex().row(), runs[i].first);
        EXPECT_EQ(changed.at(i).at(1).toModelIndex().row(), runs[i].second);
    }
    EXPECT_EQ(keysOf(model), QStringLiteral("abcdef"));
}

}  // namespace
