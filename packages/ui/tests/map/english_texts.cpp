#include "ui/l10n/ui_localizations.h"

#include <gtest/gtest.h>

namespace {

// The map tests read the English texts unless a test switches to Persian itself.
class EnglishTexts : public ::testing::Environment {
public:
    void SetUp() override { ui::UiLocalizations::setCurrent(ui::UiLocalizations::english()); }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new EnglishTexts);

}  // namespace
