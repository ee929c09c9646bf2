#pragma once

#include <QWidget>

class QBoxLayout;
class QHBoxLayout;
class QVBoxLayout;

namespace vepra {

// A row of texts with a tail (a status and a button) beside them; in a row too narrow for both
// side by side the tail stands under the texts, its parts one under the other, so a narrow window
// cuts neither.
class TailedRow : public QWidget {
public:
    explicit TailedRow(QWidget* parent = nullptr) : QWidget(parent) {}

    bool stacked() const { return stacked_; }
    QSize minimumSizeHint() const override;

protected:
    // Once the row is built: `row` holds what leads (an icon), then `texts`, then `tail`, whose
    // parts `tailParts` lays out.
    void setParts(QHBoxLayout* row, QVBoxLayout* texts, QWidget* tail, QBoxLayout* tailParts);
    void resizeEvent(QResizeEvent* event) override;

private:
    int textsLeast() const;
    int tailLeast(bool stacked) const;
    int leastWidth(bool stacked) const;
    void setStacked(bool stacked);

    QHBoxLayout* row_ = nullptr;
    QVBoxLayout* texts_ = nullptr;
    QWidget* tail_ = nullptr;
    QBoxLayout* tailParts_ = nullptr;
    bool stacked_ = false;
};

}  // namespace vepra
