#pragma once

#include <QLineEdit>

#include <functional>

namespace ui {

// The search field of the route library; it reports the whole text after every edit.
class RoutesSearchField : public QLineEdit {
    Q_OBJECT
public:
    using OnChange = std::function<void(const QString&)>;
    explicit RoutesSearchField(OnChange onChange, QWidget* parent = nullptr);

private:
    OnChange onChange_;
};

}  // namespace ui
