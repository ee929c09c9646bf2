#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace ui {
class CodeBlock;
}  // namespace ui

namespace vepra {

// One ready-made command: its label above a code block with a copy button, always left to
// right, with 14 px below.
class CommandStep : public QWidget {
    Q_OBJECT
public:
    CommandStep(const QString& label, const QString& command, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    // A new command replaces the code block; the same command leaves it as it is.
    void setCommand(const QString& command);

    QLabel* label() const { return label_; }
    ui::CodeBlock* codeBlock() const { return code_; }
    QString command() const;

private:
    QVBoxLayout* column_;
    QLabel* label_;
    ui::CodeBlock* code_ = nullptr;
};

}  // namespace vepra
