#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QAbstractItemModel;
class QVBoxLayout;

namespace ui {

// A column that shows each row of a list model as a widget of its own, for short lists whose
// rows hold controls of their own (buttons that take the focus). `make` builds a row's widget;
// only the rows the model says changed get a new one, and a row put in or taken out leaves the
// others as they are. Tab visits the rows' controls in the list's order.
class ModelRows : public QWidget {
    Q_OBJECT
public:
    using Make = std::function<QWidget*(const QModelIndex& index, QWidget* parent)>;

    explicit ModelRows(Make make, QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model);
    int count() const { return static_cast<int>(rows_.size()); }
    QWidget* rowWidget(int row) const;
    // Makes every row's widget again (their texts are in the old language).
    void remake() { rebuild(); }

signals:
    // After the rows' widgets changed.
    void rowsChanged();

private:
    void insert(int first, int last);
    void remove(int first, int last);
    void replace(int first, int last);
    void rebuild();
    void chainTabOrder();
    void drop(QWidget* widget);

    Make make_;
    QPointer<QAbstractItemModel> model_;
    QVBoxLayout* column_;
    std::vector<QWidget*> rows_;
};

}  // namespace ui
