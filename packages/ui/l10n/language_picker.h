#pragma once

#include "ui/l10n/app_language.h"

#include <QWidget>

#include <functional>

namespace ui {

class SegmentedControl;

// The title "Language" over a three-segment choice: System, فارسی, English. Choosing another
// segment calls the callback; choosing the selected one again does nothing.
class LanguagePicker : public QWidget {
    Q_OBJECT
public:
    using OnChoose = std::function<void(AppLanguage)>;
    LanguagePicker(AppLanguage current, OnChoose onChoose, QWidget* parent = nullptr);
    SegmentedControl* segments() const { return segments_; }

private:
    AppLanguage current_;
    OnChoose onChoose_;
    SegmentedControl* segments_;
};

}  // namespace ui
