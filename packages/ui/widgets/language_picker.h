#pragma once

#include "ui/l10n/app_language.h"

#include <QWidget>

namespace ui {

class SegmentedControl;

// The title "Language" over a three-segment choice: System, فارسی, English. Choosing another
// segment emits `chosen`; choosing the selected one again does nothing.
class LanguagePicker : public QWidget {
    Q_OBJECT
public:
    explicit LanguagePicker(AppLanguage current, QWidget* parent = nullptr);
    SegmentedControl* segments() const { return segments_; }

signals:
    void chosen(ui::AppLanguage language);

private:
    AppLanguage current_;
    SegmentedControl* segments_;
};

}  // namespace ui
