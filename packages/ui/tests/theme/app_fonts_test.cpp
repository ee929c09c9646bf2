/*
 * Checks that the bundled fonts can be read from the program's resources and that Qt really picks
 * them for the text styles. Both tests call loadAppFonts first; one then registers each file once
 * more on its own, the other asks Qt which face it matched for a style.
 */
#include "ui/theme/app_typography.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <gtest/gtest.h>

namespace {

// The faces the kit's text styles and the map's labels ask for, by file.
struct Face {
    const char* file;
    const char* family;
    int weight;
    bool italic;
};

constexpr Face kFaces[] = {
    {"Inter-Regular.otf", "Inter", 400, false},
    {"Inter-Medium.otf", "Inter", 500, false},
    {"Inter-SemiBold.otf", "Inter", 600, false},
    {"Inter-Bold.otf", "Inter", 700, false},
    {"Inter-Italic.otf", "Inter", 400, true},
    {"JetBrainsMono-Medium.ttf", "JetBrains Mono", 500, false},
    {"JetBrainsMono-SemiBold.ttf", "JetBrains Mono", 600, false},
    {"Vazirmatn-Regular.ttf", "Vazirmatn", 400, false},
    {"Vazirmatn-Medium.ttf", "Vazirmatn", 500, false},
    {"Vazirmatn-SemiBold.ttf", "Vazirmatn", 600, false},
};

TEST(AppFonts, EveryFaceIsCarriedAsAResourceWithItsLicence) {
    ui::loadAppFonts();
    for (const Face& face : kFaces) {
        const QString path = QStringLiteral(":/ui/fonts/") + QLatin1String(face.file);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << face.file;
        // Registered under an id of its own, so the families asked for below come from this file
        // alone; -1 means Qt could not load it as a font.
        const int id = QFontDatabase::addApplicationFontFromData(file.readAll());
        ASSERT_NE(id, -1) << face.file;
        EXPECT_TRUE(QFontDatabase::applicationFontFamilies(id).contains(QLatin1String(face.family))) << face.file;
        QFontDatabase::removeApplicationFont(id);
    }
    // The licences are read from the source tree, not from the resources.
    for (const char* licence : {"Inter-OFL.txt", "JetBrainsMono-OFL.txt", "Vazirmatn-OFL.txt"}) {
        QFile file(QStringLiteral(VEPRA_SOURCE_DIR "/packages/ui/assets/fonts/") + QLatin1String(licence));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << licence;
        EXPECT_TRUE(file.readAll().contains("SIL OPEN FONT LICENSE Version 1.1")) << licence;
    }
}

TEST(AppFonts, TheStylesFindTheirOwnFaceAndWeight) {
    ui::loadAppFonts();
    for (const ui::TextStyle& style : {ui::AppTypography::body(), ui::AppTypography::title(), ui::AppTypography::code(),
                                       ui::AppTypography::readoutValue()}) {
        // QFont holds what was asked for, QFontInfo what was matched, so a missing face shows up
        // here as another family or weight.
        const QFontInfo info(style.font());
        EXPECT_EQ(info.family(), style.family) << style.family.toStdString();
        EXPECT_EQ(info.weight(), style.weight) << style.family.toStdString() << " " << style.weight;
    }
}

}  // namespace
