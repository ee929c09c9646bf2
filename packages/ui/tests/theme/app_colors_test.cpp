#include <QApplication>
#include <gtest/gtest.h>

#include "ui/tokens/app_colors.h"

namespace {

TEST(AppColors, RolesAreOpaqueAndStyleSheetTextIsLowerHex) {
    // The kit's widgets need a GUI application; this program must run under one.
    ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
    EXPECT_EQ(ui::AppColors::color(ui::AppColors::primary).alpha(), 255);
    EXPECT_EQ(ui::AppColors::hex(ui::AppColors::primary), "#1f6feb");
}

}  // namespace
