/*
 * Shows a titled choice of interface language and passes a different choice on as a signal,
 * leaving it to the listener to apply; the words are picked once at construction, so a picker
 * already built keeps them.
 */
#include "ui/widgets/language_picker.h"

#include "ui/l10n/ui_localizations.h"
#include "ui/theme/app_typography.h"
#include "ui/widgets/guarded.h"
#include "ui/widgets/segmented_control.h"
#include "ui/widgets/style_util.h"

#include <QLabel>
#include <QVBoxLayout>

namespace ui {

LanguagePicker::LanguagePicker(AppLanguage current, QWidget* parent) : QWidget(parent), current_(current) {
    const UiLocalizations& l10n = UiLocalizations::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const QString title = pick(l10n, QStringLiteral("Language"), QStringLiteral("زبان"));
    auto* label = new QLabel(title, this);
    applyTextStyle(label, AppTypography::subtitle());
    column->addWidget(label);
    // A segment's value is the enum's number, which the handler below casts back to AppLanguage.
    // The two languages are named in their own scripts whatever the active one, so readers of
    // either can find theirs.
    std::vector<Segment> segments = {
        {static_cast<int>(AppLanguage::system), pick(l10n, QStringLiteral("System"), QStringLiteral("مثل دستگاه"))},
        {static_cast<int>(AppLanguage::fa), QStringLiteral("فارسی")},
        {static_cast<int>(AppLanguage::en), QStringLiteral("English")},
    };
    segments_ = new SegmentedControl(title, std::move(segments), static_cast<int>(current_), this);
    connect(segments_, &SegmentedControl::chosen, this, [this](const QVariant& value) {
        const auto language = static_cast<AppLanguage>(value.toInt());
        if (language == current_) return;
        emit chosen(language);
    });
    column->addWidget(segments_);
}

}  // namespace ui
