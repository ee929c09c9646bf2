#pragma once

#include <QLineEdit>

namespace ui {

// The search field of the route library. Screens follow `textEdited`, which carries the whole text
// after every edit.
class RoutesSearchField : public QLineEdit {
    Q_OBJECT
public:
    explicit RoutesSearchField(QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
};

}  // namespace ui
