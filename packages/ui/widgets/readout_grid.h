#pragma once

#include <QString>
#include <QWidget>

#include <vector>

namespace ui {

// One live reading: a label over a value; `warn` colours the value as a warning.
struct ReadoutCell {
    QString label;
    QString value;
    bool warn = false;
    bool operator==(const ReadoutCell&) const = default;
};

// Readings in rows of three (two when the text is scaled up), separated by hairlines, the last row
// filled up with empty boxes.
class ReadoutGrid : public QWidget {
    Q_OBJECT
public:
    explicit ReadoutGrid(std::vector<ReadoutCell> cells, QWidget* parent = nullptr);

    void setCells(std::vector<ReadoutCell> cells);
    const std::vector<ReadoutCell>& cells() const { return cells_; }

    // 3, or 2 when the text scale makes 14 px text more than 1.3 times as large.
    int columns() const;
    int rows() const;
    // The box of the cell at row and column (empty filler boxes included), in widget coordinates.
    QRectF cellRect(int row, int column) const;
    double rowHeight() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    static constexpr double kEmptyBoxHeight = 52;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<ReadoutCell> cells_;
};

}  // namespace ui
