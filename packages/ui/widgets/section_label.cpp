/*
 * Shows a heading in upper case while keeping the original text for screen readers. The first
 * label built registers an accessibility factory, which answers for this class with an interface
 * that reads `label()`.
 */
#include "ui/widgets/section_label.h"

#include "ui/theme/app_typography.h"
#include "ui/widgets/style_util.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace ui {
namespace {

// Screen readers announce the label as a heading, by its own text rather than the upper-cased one.
class SectionLabelAccessible : public QAccessibleWidget {
public:
    explicit SectionLabelAccessible(SectionLabel* label) : QAccessibleWidget(label, QAccessible::Heading) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return static_cast<SectionLabel*>(widget())->label();
        return QAccessibleWidget::text(t);
    }
};

// The name is the meta-object's, namespace included; after a rename that misses this literal,
// labels would lose their heading role without an error. Null leaves other objects to other
// factories.
QAccessibleInterface* sectionLabelFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("ui::SectionLabel") && object && object->isWidgetType()) {
        return new SectionLabelAccessible(static_cast<SectionLabel*>(object));
    }
    return nullptr;
}

}  // namespace

SectionLabel::SectionLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    // A function's static is initialised once, so further labels do not register the factory
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(sectionLabelFactory);
        return true;
    }();
    Q_UNUSED(installed);
    applyTextStyle(this, AppTypography::sectionLabel());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setLabel(text);
}

void SectionLabel::setLabel(const QString& text) {
    label_ = text;
    setText(text.toUpper());
    setAccessibleName(text);
}

}  // namespace ui
