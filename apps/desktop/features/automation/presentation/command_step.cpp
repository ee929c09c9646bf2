/*
 * Stacks a label above a code block in one column and swaps the whole block when the command
 * changes. The constructor fills both through the setters that later updates use, so the layout
 * and the label must exist before those calls.
 */
#include "features/automation/presentation/command_step.h"

#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/code_block.h"
#include "ui/widgets/style_util.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vepra {

CommandStep::CommandStep(const QString& label, const QString& command, QWidget* parent) : QWidget(parent) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 14);
    column_->setSpacing(6);
    label_ =
        ui::textLabel(QString(), ui::AppTypography::body().withWeight(600).withColor(ui::AppColors::secondary), this);
    label_->setWordWrap(true);
    column_->addWidget(label_);
    setLabel(label);
    setCommand(command);
}

void CommandStep::setLabel(const QString& label) {
    label_->setText(label);
    ui::followDirection(label_);
}

QString CommandStep::command() const { return code_ ? code_->text() : QString(); }

void CommandStep::setCommand(const QString& command) {
    // A pointer taken from codeBlock() survives an equal command, but not a different one, whose
    // new block takes over.
    if (code_ && code_->text() == command) return;
    auto* next = new ui::CodeBlock(command, this);
    if (code_) {
        column_->replaceWidget(code_, next);
        // Later: the old block may be the one whose copy button is being handled.
        code_->hide();
        code_->deleteLater();
    } else {
        column_->addWidget(next);
    }
    code_ = next;
}

}  // namespace vepra
