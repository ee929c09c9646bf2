#pragma once

#include <QLabel>

namespace ui {

// A section heading: the text in upper case (uncased scripts such as Persian stay as they are)
// in the section label style.
class SectionLabel : public QLabel {
    Q_OBJECT
public:
    explicit SectionLabel(const QString& text, QWidget* parent = nullptr);
    void setLabel(const QString& text);
    const QString& label() const { return label_; }

private:
    QString label_;
};

}  // namespace ui
