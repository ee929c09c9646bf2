#include "ui/widgets/section_label.h"

#include "ui/theme/app_typography.h"
#include "ui/widgets/style_util.h"

namespace ui {

SectionLabel::SectionLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    applyTextStyle(this, AppTypography::sectionLabel());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setLabel(text);
}

void SectionLabel::setLabel(const QString& text) {
    label_ = text;
    setText(text.toUpper());
    setAccessibleName(text);
    setAccessibleDescription(QStringLiteral("heading"));
}

}  // namespace ui
