#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace ui {

// A list model over rows that each carry a key (an item's id). A new list tells the
// views only what changed: the rows whose value differs, the one row put in or taken out, or
// else a new list. `Row` compares with `==`.
template <class Row>
class KeyedListModel : public QAbstractListModel {
public:
    using KeyOf = std::function<QString(const Row&)>;

    explicit KeyedListModel(KeyOf keyOf, QObject* parent = nullptr)
        : QAbstractListModel(parent), keyOf_(std::move(keyOf)) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }

    const std::vector<Row>& rows() const { return rows_; }
    const Row& at(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
    // -1 when no row has the key.
    int rowOf(const QString& key) const {
        // Asked per change of a few rows in lists of thousands: a scan of every key each time
        // showed in a click's time.
        if (!indexed_) {
            rowsByKey_.clear();
            rowsByKey_.reserve(static_cast<qsizetype>(rows_.size()));
            for (std::size_t i = rows_.size(); i-- > 0;) rowsByKey_.insert(keyOf_(rows_[i]), static_cast<int>(i));
            indexed_ = true;
        }
        return rowsByKey_.value(key, -1);
    }

    void setRows(std::vector<Row> next) {
        const std::size_t before = rows_.size();
        const std::size_t after = next.size();
        if (sameKeys(next)) {
            std::vector<int> changed;
            for (std::size_t i = 0; i < after; ++i) {
                if (rows_[i] == next[i]) continue;
                rows_[i] = std::move(next[i]);
                changed.push_back(static_cast<int>(i));
            }
            announceChanged(changed);
            return;
        }
        auto oldKey = [this](std::size_t i) { return keyOf_(rows_[i]); };
        auto newKey = [this, &next](std::size_t i) { return keyOf_(next[i]); };
        if (const int at = oneApart(newKey, after, oldKey, before); at >= 0) {
            beginInsertRows(QModelIndex(), at, at);
            rows_.insert(rows_.begin() + at, next[static_cast<std::size_t>(at)]);
            indexed_ = false;
            endInsertRows();
            setRows(std::move(next));  // the same keys now: only what else changed
            return;
        }
        if (const int at = oneApart(oldKey, before, newKey, after); at >= 0) {
            beginRemoveRows(QModelIndex(), at, at);
            rows_.erase(rows_.begin() + at);
            indexed_ = false;
            endRemoveRows();
            setRows(std::move(next));
            return;
        }
        beginResetModel();
        rows_ = std::move(next);
        indexed_ = false;
        endResetModel();
    }

protected:
    // Announces the rows at these ascending positions as changed, runs of neighbours as one.
    void announceChanged(const std::vector<int>& changed) {
        std::size_t i = 0;
        while (i < changed.size()) {
            std::size_t j = i;
            while (j + 1 < changed.size() && changed[j + 1] == changed[j] + 1) ++j;
            emit this->dataChanged(this->index(changed[i]), this->index(changed[j]));
            i = j + 1;
        }
    }

    // Subclasses may change rows in place but not their keys.
    std::vector<Row> rows_;

private:
    bool sameKeys(const std::vector<Row>& next) const {
        if (next.size() != rows_.size()) return false;
        for (std::size_t i = 0; i < next.size(); ++i) {
            if (keyOf_(rows_[i]) != keyOf_(next[i])) return false;
        }
        return true;
    }

    // Where the keys of the longer list hold one the shorter does not, when that is their only
    // difference; -1 otherwise.
    template <class LongerKey, class ShorterKey>
    static int oneApart(const LongerKey& longer, std::size_t longerSize, const ShorterKey& shorter,
                        std::size_t shorterSize) {
        if (longerSize != shorterSize + 1) return -1;
        std::size_t at = 0;
        while (at < shorterSize && longer(at) == shorter(at)) ++at;
        for (std::size_t i = at; i < shorterSize; ++i) {
            if (longer(i + 1) != shorter(i)) return -1;
        }
        return static_cast<int>(at);
    }

    KeyOf keyOf_;
    mutable QHash<QString, int> rowsByKey_;
    mutable bool indexed_ = false;
};

}  // namespace ui
