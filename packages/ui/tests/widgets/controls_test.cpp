/*
 * Drives the kit's small controls with simulated mouse input and compares their reported values,
 * texts, colours and geometry with fixed numbers. Where a getter cannot prove what is drawn, the
 * widget is grabbed into an image and its pixels are read, mostly through inkHeight and darkest.
 * Language, the Fmt direction flag and the text scale are process-wide, so the tests built on
 * KitTest start from English, left to right and scale 1.0. Widgets under test are sized by hand
 * because no layout does it for them. Signals are collected in vectors or spies, and the counts
 * matter as much as the values.
 */
#include "ui/format/fmt.h"
#include "ui/l10n/ui_localizations.h"
#include "ui/map/route_map.h"
#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/app_chip.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/joystick.h"
#include "ui/widgets/paragraph_label.h"
#include "ui/widgets/readout_grid.h"
#include "ui/widgets/route_progress.h"
#include "ui/widgets/section_label.h"
#include "ui/widgets/segmented_control.h"
#include "ui/widgets/status_pill.h"
#include "ui/widgets/style_util.h"

#include <QLabel>

#include <QAccessible>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace {

using namespace std::chrono_literals;
using ui::AppColors::color;

// grab() paints the widget even if it was never shown. The tests index the image with the widget's
// logical coordinates, so they rely on a device pixel ratio of 1.
QImage render(QWidget& w) { return w.grab().toImage(); }

// Sets the process-wide language and direction for one test and puts them back.
class KitTest : public ::testing::Test {
protected:
    // These are three separate settings, and a test may change just one of them, so each is put
    // back on its own.
    void SetUp() override {
        ui::UiLocalizations::setCurrent(ui::UiLocalizations::english());
        ui::Fmt::setRtl(false);
        ui::AppTypography::setTextScale(1.0);
    }
    // GoogleTest runs TearDown after a failed ASSERT as well, so a test that stops halfway in
    // Persian or at scale 1.5 does not pass that on to the next one.
    void TearDown() override { SetUp(); }
};

using Joystick = KitTest;

// The centre is expected at (70, 70) and bearings run clockwise from up. Since y grows downward on
// screen, an offset of (0, -20) is 0 degrees and (0, 20) is 180. Strength is the distance from the
// centre over 44, held at 1 beyond that: 20 px gives 20 / 44, about 0.45.
TEST_F(Joystick, MapsThePointerToBearingAndStrengthWithADeadZone) {
    // Declared before the pad, so it is destroyed after it and the slot's reference stays valid
    // for the pad's whole life.
    std::vector<std::optional<ui::JoystickValue>> reports;
    ui::Joystick pad;
    QObject::connect(&pad, &ui::Joystick::valueChanged,
                     [&](std::optional<ui::JoystickValue> v) { reports.push_back(v); });
    pad.show();
    const QPoint c(70, 70);
    struct Case {
        QPoint at;
        // An empty bearing stands for the dead zone. The strength beside it is then not compared.
        std::optional<double> bearing;
        double strength;
        // The knob has its own expectation because it follows the pointer even in the dead zone: 3
        // px to the right reports no value but still moves the knob to (3, 0).
        QPointF knob;
    };
    // The last case checks the rim on a diagonal. (40, -40) is about 56.6 px out, past 44, so the
    // strength is 1 and the knob is pulled back along the same line to about (31.1, -31.1).
    const Case cases[] = {
        {c + QPoint(3, 0), std::nullopt, 0, QPointF(3, 0)},
        {c + QPoint(6, 0), 90, 6.0 / 44, QPointF(6, 0)},
        {c + QPoint(100, 0), 90, 1, QPointF(44, 0)},  // pinned on the rim
        {c + QPoint(0, -20), 0, 20.0 / 44, QPointF(0, -20)},
        {c + QPoint(0, 20), 180, 20.0 / 44, QPointF(0, 20)},
        {c + QPoint(-20, 0), 270, 20.0 / 44, QPointF(-20, 0)},
        {c + QPoint(40, -40), 45, 1, QPointF(44 / std::sqrt(2.0), -44 / std::sqrt(2.0))},
    };
    for (const auto& k : cases) {
        reports.clear();
        QTest::mousePress(&pad, Qt::LeftButton, {}, k.at);
        // The press alone has to report, without waiting for a move. A fatal check is needed
        // because reports[0] is read next.
        ASSERT_EQ(reports.size(), 1u);
        if (!k.bearing) {
            EXPECT_EQ(reports[0], std::nullopt);
        } else {
            ASSERT_TRUE(reports[0]);
            EXPECT_NEAR(reports[0]->bearing, *k.bearing, 1e-9);
            EXPECT_NEAR(reports[0]->strength, k.strength, 1e-9);
        }
        EXPECT_NEAR(pad.knobOffset().x(), k.knob.x(), 1e-9);
        EXPECT_NEAR(pad.knobOffset().y(), k.knob.y(), 1e-9);
        QTest::mouseRelease(&pad, Qt::LeftButton, {}, k.at);
        // Letting go adds exactly one report, the empty one, and brings the knob back to the
        // centre even when the press was in the dead zone.
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[1], std::nullopt);
        EXPECT_EQ(pad.knobOffset(), QPointF());
    }
}

// Each of the three events gives one report: 30 px above the centre is bearing 0, 30 px to its
// right is 90, and 2 px to its right is inside the dead zone and so empty. Entering the dead zone
// is reported rather than passed over, or a listener would go on with the last bearing.
TEST_F(Joystick, ReportsEveryMoveOfADragAndNoneOnceWhenCancelled) {
    std::vector<std::optional<ui::JoystickValue>> reports;
    ui::Joystick pad;
    QObject::connect(&pad, &ui::Joystick::valueChanged,
                     [&](std::optional<ui::JoystickValue> v) { reports.push_back(v); });
    pad.show();
    QTest::mousePress(&pad, Qt::LeftButton, {}, QPoint(70, 40));
    QTest::mouseMove(&pad, QPoint(100, 70));
    QTest::mouseMove(&pad, QPoint(72, 70));  // back into the dead zone
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_NEAR(reports[0]->bearing, 0, 1e-9);
    EXPECT_NEAR(reports[1]->bearing, 90, 1e-9);
    EXPECT_EQ(reports[2], std::nullopt);
    // Moving without a drag reports nothing.
    QTest::mouseRelease(&pad, Qt::LeftButton, {}, QPoint(72, 70));
    // The release has just reported an empty value, so the list is cleared to leave only what the
    // move without a button might add.
    reports.clear();
    QTest::mouseMove(&pad, QPoint(100, 100));
    EXPECT_TRUE(reports.empty());
    // The pad going away mid-drag cancels it.
    QTest::mousePress(&pad, Qt::LeftButton, {}, QPoint(70, 20));
    pad.hide();
    // One report comes from the press and one from hiding. The button is never released here, so
    // the hide itself has to end the drag, centre the knob and send the empty value.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1], std::nullopt);
    EXPECT_EQ(pad.knobOffset(), QPointF());
    EXPECT_FALSE(pad.dragging());
}

// An exception leaving the pad's mouse handler would end this test by itself, so reaching the last
// line is most of the check. The knob must also be back at the centre, which means a throwing slot
// does not stop the pad from finishing its own release.
TEST_F(Joystick, ASlotThatThrowsDoesNotEscape) {
    ui::Joystick pad;
    QObject::connect(&pad, &ui::Joystick::valueChanged,
                     [](std::optional<ui::JoystickValue>) { throw std::runtime_error("boom"); });
    pad.show();
    QTest::mousePress(&pad, Qt::LeftButton, {}, QPoint(70, 20));
    QTest::mouseRelease(&pad, Qt::LeftButton, {}, QPoint(70, 20));
    EXPECT_EQ(pad.knobOffset(), QPointF());
}

using Pills = KitTest;

// The tone table is checked as plain 0xRRGGBB numbers first, then one pill is painted to show that
// the numbers reach the screen.
TEST_F(Pills, TonesCarryTheirColoursAndTheWarningPillDrawsThem) {
    EXPECT_EQ(ui::pillColors(ui::PillTone::accent).foreground, 0x0B4FC2u);
    EXPECT_EQ(ui::pillColors(ui::PillTone::neutral).dot, 0x5B6573u);
    EXPECT_EQ(ui::pillColors(ui::PillTone::danger).background, 0xFDECECu);
    ui::StatusPill pill("Needs trust", ui::PillTone::warning);
    pill.resize(pill.sizeHint());
    const QImage image = render(pill);
    const auto parts = pill.parts();
    ASSERT_TRUE(parts.dot);
    // The middle of the dot is sampled because its smoothed edge mixes with the background and
    // would match neither colour exactly.
    EXPECT_EQ(image.pixelColor(parts.dot->center().toPoint()), color(0xB45309));
    // Two pixels in at half height is inside the pill but left of the dot, which starts at 9, so
    // only background can be there.
    EXPECT_EQ(image.pixelColor(2, image.height() / 2), color(0xFFF1E5));
    // Some text pixel is the warning foreground.
    bool foreground = false;
    // One exact match is enough. Most pixels of a glyph's edge are blended, so the scan looks for
    // a fully covered one and stops as soon as it is found.
    for (int x = int(parts.text.left()); x < int(parts.text.right()) && !foreground; ++x)
        for (int y = 0; y < image.height() && !foreground; ++y) foreground = image.pixelColor(x, y) == color(0x9A4508);
    EXPECT_TRUE(foreground);
}

// The mirror of the left-to-right order, with the same 9 px at the end and 5 px between parts,
// counted from the right. The parts are floating-point rectangles whose right() is left plus
// width, so the sums need no one-pixel correction.
TEST_F(Pills, RightToLeftPutsTheDotAtTheRightEnd) {
    ui::StatusPill::Options options;
    options.icon = ui::AppIcon::key;
    ui::StatusPill pill("آماده", ui::PillTone::success, options);
    pill.setLayoutDirection(Qt::RightToLeft);
    const auto p = pill.parts();
    EXPECT_EQ(p.dot->right(), pill.sizeHint().width() - 9);
    EXPECT_EQ(p.icon->right(), p.dot->left() - 5);
    EXPECT_EQ(p.text.right(), p.icon->left() - 5);
}

TEST_F(Pills, DotComesFirstThenIconThenTextAndThePillFitsItsContent) {
    ui::StatusPill::Options options;
    options.icon = ui::AppIcon::key;
    options.height = 20;
    ui::StatusPill pill("Held", ui::PillTone::accent, options);
    const auto p = pill.parts();
    ASSERT_TRUE(p.dot && p.icon);
    EXPECT_EQ(p.dot->left(), 9);
    EXPECT_EQ(p.icon->left(), p.dot->right() + 5);
    EXPECT_EQ(p.text.left(), p.icon->right() + 5);
    EXPECT_EQ(pill.sizeHint().height(), 20);
    // The text's width can be a fraction while a size hint is whole pixels. Rounding up keeps the
    // 9 px after the text; rounding down would eat into it.
    EXPECT_EQ(pill.sizeHint().width(), int(std::ceil(p.text.right() + 9)));
    ui::StatusPill::Options bare;
    bare.dot = false;
    ui::StatusPill plain("Held", ui::PillTone::accent, bare);
    EXPECT_FALSE(plain.parts().dot);
    // Without a dot its gap goes too, so the text moves up to the 9 px padding instead of leaving
    // a hole.
    EXPECT_EQ(plain.parts().text.left(), 9);
    EXPECT_LT(plain.sizeHint().width(), pill.sizeHint().width());
}

using Labels = KitTest;

// Upper case is for the eye only: the label shows SPEED, while its accessible name stays Speed so
// that a screen reader gets the word as written. Persian letters have no case and come through
// unchanged.
TEST_F(Labels, SectionLabelUpperCasesOnlyCasedScripts) {
    EXPECT_EQ(ui::SectionLabel("Speed").text(), "SPEED");
    EXPECT_EQ(ui::SectionLabel("سرعت").text(), "سرعت");
    ui::SectionLabel speed("Speed");
    EXPECT_EQ(speed.font().pixelSize(), 12);
    // Qt keeps and owns the interface it returns, so the test must not delete it.
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(&speed);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->role(), QAccessible::Heading);
    EXPECT_EQ(node->text(QAccessible::Name), "Speed");
}

// A single Persian letter moves the whole string to the reading face, digits and Latin letters
// included. Without one the style comes back equal to what went in, and for Hebrew too, so it is
// the script block that decides and not right-to-left writing as such.
TEST_F(Labels, WordsAwareSwitchesOnlyForArabicBlockLetters) {
    const ui::TextStyle mono = ui::AppTypography::readoutValue();
    EXPECT_EQ(ui::AppTypography::wordsAware(mono, "abc 123 ک").family, "Inter");
    EXPECT_EQ(ui::AppTypography::wordsAware(mono, "abc 123, -_/"), mono);
    EXPECT_EQ(ui::AppTypography::wordsAware(mono, "שלום"), mono);  // Hebrew stays monospace
    EXPECT_TRUE(mono.font().families().contains("Vazirmatn"));
}

// Qt takes a plain label's direction from its first strong letter, so a Persian title that begins
// with API would run left to right. An invisible U+200F in front settles it. The mark comes and
// goes with the widget's direction, so text() may differ from what was set, and plainText gives
// the words without it.
TEST_F(Labels, LabelsRunInTheirWidgetsDirectionWhateverTheirFirstLetter) {
    QWidget page;
    auto* title = new QLabel("API کنترل");
    ui::applyTextStyle(title, ui::AppTypography::subtitle());
    EXPECT_EQ(title->text(), "API کنترل");  // left to right: nothing to add
    // A child without a direction of its own follows its parent's, so changing the page is what
    // reaches the label here.
    title->setParent(&page);
    page.setLayoutDirection(Qt::RightToLeft);
    EXPECT_EQ(title->text(), QString(QChar(0x200F)) + "API کنترل");
    EXPECT_EQ(ui::plainText(title), "API کنترل");
    page.setLayoutDirection(Qt::LeftToRight);
    EXPECT_EQ(title->text(), "API کنترل");
    auto* persian = new QLabel("کنترل", &page);
    ui::applyTextStyle(persian, ui::AppTypography::body());
    page.setLayoutDirection(Qt::RightToLeft);
    EXPECT_EQ(persian->text(), "کنترل");  // already right to left
}

using Chips = KitTest;

// A click sends tapped but does not check the chip, so the owner has to set the new selection
// itself. The size checks hold the hint to at least 44 wide and exactly 36 high.
TEST_F(Chips, TapEmitsTappedAndTheChipKeepsItsSelection) {
    ui::AppChip chip("Walk", ui::AppChip::Options{});
    QSignalSpy taps(&chip, &ui::AppChip::tapped);
    chip.show();
    QTest::mouseClick(&chip, Qt::LeftButton);
    EXPECT_EQ(taps.count(), 1);
    EXPECT_FALSE(chip.isChecked());  // stateless: the screen decides
    ui::AppChip inert("Walk");
    QSignalSpy inertTaps(&inert, &ui::AppChip::tapped);
    inert.setEnabled(false);
    inert.show();
    QTest::mouseClick(&inert, Qt::LeftButton);
    EXPECT_EQ(inertTaps.count(), 0);  // a disabled chip does not react
    EXPECT_GE(chip.sizeHint().width(), 44);
    EXPECT_EQ(chip.sizeHint().height(), 36);
}

// Dashes start every 7 px and run for 4, leaving gaps of 3. A length of 20 therefore gives 0 to 4,
// 7 to 11 and 14 to 18, while at 16 the third one ends at 16.
TEST_F(Chips, DashedSelectedChipHasTheLightFillAGreyLabelAndDashesOfFourEverySeven) {
    ui::AppChip::Options options;
    options.selected = true;
    options.dashed = true;
    options.value = "5";
    ui::AppChip chip("Custom", options);
    EXPECT_EQ(chip.fillColor(), color(0xE8F0FE));
    EXPECT_EQ(chip.labelColor(), color(0x3D4652));
    EXPECT_EQ(chip.valueColor(), color(0x0B4FC2));
    EXPECT_TRUE(chip.isChecked());
    const auto dashes = ui::AppChip::dashes(20);
    ASSERT_EQ(dashes.size(), 3u);
    EXPECT_EQ(dashes[0], std::make_pair(0.0, 4.0));
    EXPECT_EQ(dashes[1], std::make_pair(7.0, 11.0));
    EXPECT_EQ(dashes[2], std::make_pair(14.0, 18.0));
    EXPECT_EQ(ui::AppChip::dashes(16).back(), std::make_pair(14.0, 16.0));  // the last dash is cut
    // Along a 40 x 20 outline (120 long): 18 dashes of 4, the last cut to 1, each on the outline.
    QPainterPath box;
    box.addRect(0, 0, 40, 20);
    // Every dash is a subpath of its own, so the number of polygons is the number of dashes.
    // Starts run 0, 7, 14 and on to 119, which makes 18.
    const QList<QPolygonF> drawn = ui::AppChip::dashedOutline(box).toSubpathPolygons();
    ASSERT_EQ(drawn.size(), 18);
    for (qsizetype i = 0; i < drawn.size(); ++i) {
        double length = 0;
        // Lengths are summed over the segments because a dash that turns a corner has three
        // points, and the straight distance between its ends would come out short.
        for (qsizetype k = 1; k < drawn[i].size(); ++k) length += QLineF(drawn[i][k - 1], drawn[i][k]).length();
        EXPECT_NEAR(length, i + 1 < drawn.size() ? 4.0 : 1.0, 1e-9) << i;
        for (const QPointF& q : drawn[i]) {
            const bool onEdge = std::abs(q.x()) < 1e-9 || std::abs(q.x() - 40) < 1e-9 || std::abs(q.y()) < 1e-9 ||
                                std::abs(q.y() - 20) < 1e-9;
            EXPECT_TRUE(onEdge) << q.x() << "," << q.y();
        }
    }
    // From 98 to 102: round the corner at (0, 20).
    ASSERT_EQ(drawn[14].size(), 3);
    // Dash 14 starts at 14 * 7 = 98. The path runs 40 along the top, 20 down the right side and 40
    // back along the bottom, reaching (0, 20) at 100. So it has 2 px left on the bottom edge and 2
    // px going up the left one.
    EXPECT_EQ(drawn[14][0], QPointF(2, 20));
    EXPECT_EQ(drawn[14][1], QPointF(0, 20));
    EXPECT_EQ(drawn[14][2], QPointF(0, 18));
    ui::AppChip plain("Walk", ui::AppChip::Options{});
    EXPECT_EQ(plain.fillColor(), color(0xFFFFFF));
    EXPECT_EQ(plain.labelColor(), color(0x0E1116));
}

using Segments = KitTest;

// The signal carries the value given with the segment, not its index: the first button sends 1 and
// the second sends 2.
TEST_F(Segments, TapsReportTheSegmentsValueAndNoMatchSelectsNone) {
    ui::SegmentedControl control("Repeat", {{1, "Once"}, {2, "Loop"}, {3, "Ping-pong"}}, 2);
    QSignalSpy changes(&control, &ui::SegmentedControl::chosen);
    control.resize(360, 44);
    control.show();
    EXPECT_EQ(control.selectedIndex(), 1);
    EXPECT_TRUE(control.segmentButton(1)->isChecked());
    QTest::mouseClick(control.segmentButton(0), Qt::LeftButton);
    QTest::mouseClick(control.segmentButton(1), Qt::LeftButton);  // the selected one too
    ASSERT_EQ(changes.count(), 2);
    EXPECT_EQ(changes[0][0], QVariant(1));
    EXPECT_EQ(changes[1][0], QVariant(2));
    EXPECT_TRUE(control.segmentButton(1)->isChecked());  // it shows what it is given
    // The labels differ a lot in length, Once against Ping-pong, yet the outer segments share the
    // width equally.
    EXPECT_EQ(control.segmentButton(0)->width(), control.segmentButton(2)->width());

    // The value 9 belongs to no segment. The index becomes -1 and no button is checked, rather
    // than falling back to the first one.
    ui::SegmentedControl none("Repeat", {{1, "Once"}, {2, "Loop"}}, 9);
    EXPECT_EQ(none.selectedIndex(), -1);
    EXPECT_FALSE(none.segmentButton(0)->isChecked() || none.segmentButton(1)->isChecked());
    none.setEnabled(false);
    EXPECT_FALSE(none.segmentButton(0)->isEnabled());  // disabled: no reaction
}

using Readouts = KitTest;

// Four cells in three columns need two rows, which leaves two boxes to fill. At text scale 1.5 the
// same grid has two columns and no gap, and at 1.3 it has three again, so the switch lies between
// those scales. The grid follows the global scale without being rebuilt.
TEST_F(Readouts, RowsOfThreeOrTwoWhenScaledFilledWithEmptyBoxes) {
    std::vector<ui::ReadoutCell> cells = {
        {"Speed", "5 km/h"}, {"Bearing", "90°"}, {"Accuracy", "5 m"}, {"Stop", "ایستگاه", true}};
    ui::ReadoutGrid grid(cells);
    grid.resize(360, grid.heightForWidth(360));
    EXPECT_EQ(grid.columns(), 3);
    EXPECT_EQ(grid.rows(), 2);
    const QImage image = render(grid);
    // The two filler boxes of the last row are white, between grey hairlines.
    const QRectF filler = grid.cellRect(1, 2);
    EXPECT_EQ(image.pixelColor(filler.center().toPoint()), color(0xFFFFFF));
    EXPECT_GE(filler.height(), ui::ReadoutGrid::kEmptyBoxHeight);
    // The outer border takes the first pixel row, so the line under the first row of cells sits
    // one pixel below the row's height.
    const int between = int(grid.rowHeight()) + 1;  // the hairline under the first row
    EXPECT_EQ(image.pixelColor(int(filler.center().x()), between), color(0xEEF1F4));

    ui::AppTypography::setTextScale(1.5);
    EXPECT_EQ(grid.columns(), 2);
    EXPECT_EQ(grid.rows(), 2);
    ui::AppTypography::setTextScale(1.3);
    EXPECT_EQ(grid.columns(), 3);

    // With no cells there are no rows, and the height that remains is the 1 px border at the top
    // and at the bottom.
    ui::ReadoutGrid empty({});
    EXPECT_EQ(empty.rows(), 0);
    EXPECT_EQ(empty.heightForWidth(300), 2);  // only the border
}

// The rows a column of a label's picture has ink in, as their count from the first to the last.
int inkHeight(const QImage& image, int x) {
    // A column without ink gives 0. Gaps inside the span count as part of it: ink in rows 3 and 10
    // alone gives 8.
    int first = -1, last = -1;
    for (int y = 0; y < image.height(); ++y) {
        // Pixels lighter than 140 are taken as paper, so the faint edges of smoothed glyphs do not
        // make dots look taller.
        if (qGray(image.pixel(x, y)) > 140) continue;
        if (first < 0) first = y;
        last = y;
    }
    return first < 0 ? 0 : last - first + 1;
}

using Labels2 = KitTest;

// Where the ellipsis landed is read from the picture. Its dots are at most 4 px tall while letters
// reach 7 or more, so the low end of the line is the cut end. That end follows the text's own
// direction: Latin is cut at the right and Persian at the left, whichever way the widget runs.
TEST_F(Labels2, AnElidedLineIsCutAtItsTextsOwnEndAndStartsAtTheWidgetsLeadingEdge) {
    const QString latin = QStringLiteral("Amsterdam canal ring walk past Museumstraat");
    const QString persian =
        QStringLiteral("پیاده‌روی طولانی کنار کانال‌های شهر و موزه‌ها");
    struct Case {
        const char* name;
        Qt::LayoutDirection widget;
        QString text;
        bool dotsOnTheRight;
    };
    const Case cases[] = {
        {"latin, left to right", Qt::LeftToRight, latin, true},
        {"latin, right to left", Qt::RightToLeft, latin, true},
        {"a named latin route, right to left", Qt::RightToLeft, QChar(ui::Fmt::kFsi) + latin + QChar(ui::Fmt::kPdi),
         true},
        {"persian, right to left", Qt::RightToLeft, persian, false},
        {"persian, left to right", Qt::LeftToRight, persian, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        host.setLayoutDirection(c.widget);
        auto* label = new ui::ElidedLabel(c.text, &host);
        label->setFont(ui::AppTypography::subtitle().withSize(16).font());
        label->setColor(Qt::black);
        label->setAutoFillBackground(true);
        QPalette white = label->palette();
        // Black letters on a filled white ground give the grey threshold in inkHeight a clear
        // contrast, whatever the platform's default palette is.
        white.setColor(QPalette::Window, Qt::white);
        label->setPalette(white);
        label->setGeometry(0, 0, 150, 26);
        host.resize(150, 26);
        host.show();
        // If the line fitted uncut there would be no dots to look for, so the case stops here.
        ASSERT_TRUE(label->shownText().contains(QChar(0x2026))) << label->shownText().toStdString();
        const QImage image = label->grab().toImage();
        int first = 0, last = image.width() - 1;
        while (first < last && inkHeight(image, first) == 0) ++first;
        while (last > first && inkHeight(image, last) == 0) --last;
        // The three dots of the ellipsis are short; letters are tall.
        int dotsEnd = 0, otherEnd = 0;
        // One column may fall between two dots or on a thin stroke, so the tallest of eight
        // columns at each end is compared.
        for (int i = 0; i < 8; ++i) {
            dotsEnd = std::max(dotsEnd, inkHeight(image, c.dotsOnTheRight ? last - i : first + i));
            otherEnd = std::max(otherEnd, inkHeight(image, c.dotsOnTheRight ? first + i : last - i));
        }
        EXPECT_LE(dotsEnd, 4) << "the ellipsis is at the text's own end";
        EXPECT_GE(otherEnd, 7);
    }
    // A cut after a joining Persian letter still fits the widget (Qt's joiner widened it), so
    // nothing of the line's start is lost, at every width.
    const QString mixed =
        QString::fromUtf8("6.4 km \u00b7 GPX \u00b7 \u0628\u062f\u0648\u0646 \u062a\u0648\u0642\u0641");
    // Moving one pixel at a time makes the cut fall after different letters, including those that
    // join to the next one.
    for (int w = 60; w <= 160; ++w) {
        ui::ElidedLabel label(mixed);
        label.setFont(ui::AppTypography::caption().font());
        label.resize(w, 20);
        EXPECT_LE(label.fontMetrics().horizontalAdvance(label.shownText()), w) << w;
    }
    // Figures are kept whole or dropped whole, in either language and at any width: the distance
    // at the line's start always shows, and the words elide at the end of their reading order.
    for (const bool rtl : {false, true}) {
        // Has to be set before km() and ltrText() are called, since both build their strings by
        // this flag.
        ui::Fmt::setRtl(rtl);
        const QString km = ui::Fmt::km(170000);
        const QString words =
            rtl ? QString::fromUtf8("\u0628\u062f\u0648\u0646 \u062a\u0648\u0642\u0641") : QStringLiteral("No stops");
        const QString line =
            km + QStringLiteral(" \u00b7 ") + ui::Fmt::ltrText(QStringLiteral("GPX")) + QStringLiteral(" \u00b7 ") +
            (rtl ? ui::Fmt::ltrText(QStringLiteral("12.5 s")) + QLatin1Char(' ') : QStringLiteral("12.5 s ")) + words;
        QWidget host;
        host.setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        auto* label = new ui::ElidedLabel(line, &host);
        label->setFont(ui::AppTypography::caption().font());
        // The smallest width the label asks for holds the distance with something to spare. It is
        // also its minimum width, so a layout cannot squeeze the distance out.
        const int lead = label->minimumSizeHint().width();
        EXPECT_GT(lead, label->fontMetrics().horizontalAdvance(km));
        EXPECT_EQ(label->minimumWidth(), lead);
        // The range runs a little past the size hint so that the uncut line is covered as well.
        for (int w = 10; w <= label->sizeHint().width() + 2; ++w) {
            label->resize(w, 20);
            const QString shown = label->shownText();
            SCOPED_TRACE(QStringLiteral("%1 at %2: %3").arg(rtl ? "fa" : "en").arg(w).arg(shown).toStdString());
            EXPECT_TRUE(shown.startsWith(km));
            // Finding 12. without 12.5 s would mean the cut went through the number, which a
            // reader could take for a different figure.
            EXPECT_FALSE(shown.contains(QStringLiteral("12.")) && !shown.contains(QStringLiteral("12.5 s")))
                << "a figure is whole or gone";
            // resize() does not go below the minimum width, so under lead the label is really
            // wider than w and the comparison would say nothing.
            if (w >= lead) {
                EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), w);
            }
            // Whatever is dropped, the ellipsis has to show that something is missing.
            if (shown != line) {
                EXPECT_TRUE(shown.contains(QChar(0x2026)));
            }
        }
        // In the Persian line the Latin parts are isolated, so the first letter that counts is a
        // Persian one. The line comes out right to left even with left to right passed as the
        // other argument.
        EXPECT_EQ(ui::ownDirection(line, Qt::LeftToRight), rtl ? Qt::RightToLeft : Qt::LeftToRight);
    }
    ui::Fmt::setRtl(false);
    // A line that fits starts at the widget's leading edge, whatever its letters.
    for (const Qt::LayoutDirection d : {Qt::LeftToRight, Qt::RightToLeft}) {
        QWidget host;
        host.setLayoutDirection(d);
        auto* label = new ui::ElidedLabel(QStringLiteral("Canal walk"), &host);
        label->setColor(Qt::black);
        label->setGeometry(0, 0, 300, 26);
        host.resize(300, 26);
        host.show();
        const QImage image = label->grab().toImage();
        int first = 0, last = image.width() - 1;
        while (first < last && inkHeight(image, first) == 0) ++first;
        while (last > first && inkHeight(image, last) == 0) --last;
        // The label is 300 px wide and the words are far shorter, so ink near one edge shows which
        // side the line starts on.
        if (d == Qt::RightToLeft) {
            EXPECT_GE(last, 296);
        } else {
            EXPECT_LE(first, 3);
        }
    }
}

// A Persian paragraph starts at the right edge, where a one-line label of the same text does, drawn
// by the kit's paragraph or by a wrapped label.
TEST(ParagraphEdge, APersianParagraphIsFlushRightLikeALabel) {
    const QString text = QString::fromUtf8(
        "دستگاهی وصل نیست. برای وصل کردن، به «دستگاه‌ها» بروید و یک گوشی را انتخاب کنید.");
    // Walks inward from the right edge to the first column with ink. A blank picture gives -1,
    // which fails the 236 check below.
    auto rightmostInk = [](QWidget& w) {
        const QImage image = w.grab().toImage();
        for (int x = image.width() - 1; x >= 0; --x) {
            if (inkHeight(image, x) > 0) return x;
        }
        return -1;
    };
    const ui::TextStyle style = ui::AppTypography::caption().withColor(0x000000);
    QWidget host;
    host.setLayoutDirection(Qt::RightToLeft);
    auto* paragraph = new ui::ParagraphLabel(text, style, &host);
    auto* line = ui::textLabel(text, style, &host);
    // A paragraph label is a QLabel too, and the cast gives the braces one common element type.
    for (QLabel* l : {static_cast<QLabel*>(paragraph), line}) {
        l->setAutoFillBackground(true);
        QPalette white = l->palette();
        white.setColor(QPalette::Window, Qt::white);
        l->setPalette(white);
    }
    paragraph->setGeometry(0, 0, 240, paragraph->heightForWidth(240));
    line->setGeometry(0, 100, 240, 24);
    host.resize(240, 140);
    host.show();
    // Created after the host is shown, so this child stays hidden. grab() paints it all the same.
    auto* wrappedLabel = ui::textLabel(text, style, &host);
    wrappedLabel->setWordWrap(true);
    wrappedLabel->setAutoFillBackground(true);
    wrappedLabel->setGeometry(0, 60, 240, 40);
    const int wrapped = rightmostInk(*paragraph);
    const int single = rightmostInk(*line);
    EXPECT_GE(wrapped, 236) << "the paragraph's first line at the right edge";
    EXPECT_NEAR(wrapped, single, 1);
    EXPECT_NEAR(rightmostInk(*wrappedLabel), single, 1) << "a wrapped label too";
}

// A map's caption is a sentence: in the reading face in both languages, never the code face.
TEST(MapCaptionFace, ACaptionIsSetInTheReadingFaceInEitherLanguage) {
    for (const char* text : {"Right-click the map to reroute", "برای تعیین مبدأ کلیک کنید"}) {
        ui::MapCaption caption(QString::fromUtf8(text));
        // The families are compared with the kit's own styles rather than with a font name, so the
        // test still holds if the reading face is replaced.
        EXPECT_NE(caption.font().family(), ui::AppTypography::code().font().family()) << text;
        EXPECT_EQ(caption.font().family(), ui::AppTypography::body().font().family()) << text;
    }
}

// The darkest value of a column's pixels within rows [top, bottom), 255 for white.
int darkest(const QImage& image, int x, int top, int bottom) {
    int most = 255;
    for (int y = top; y < bottom; ++y) most = std::min(most, qGray(image.pixel(x, y)));
    return most;
}

// Three columns in 210 px leave about 70 for each, or about 50 inside the padding, too little for
// -122.21032 at full size. The value has to shrink rather than fade out or be cut. Digits run left
// to right in both layouts, so the minus sign is looked for on the left each time.
TEST_F(Readouts, ALongitudeTooLongForItsCellIsSetSmallerAndShownWholeInBothDirections) {
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::RightToLeft ? "rtl" : "ltr");
        ui::Fmt::setRtl(direction == Qt::RightToLeft);
        ui::ReadoutGrid grid(
            {{"Longitude", ui::Fmt::coord(-122.21032)}, {"Latitude", ui::Fmt::coord(37.37408)}, {"S", "1"}});
        grid.setLayoutDirection(direction);
        grid.resize(210, grid.heightForWidth(210));
        const QImage image = render(grid);
        const QRect cell = grid.cellRect(0, 0).toRect().adjusted(10, 8, -10, -8);
        // The value stands in the lowest 24 rows. Starting there keeps the ink of the cell's label
        // out of the measurement.
        const int valueTop = cell.bottom() - 24;
        // Its start, the minus sign, and its last digit fully drawn, both inside the cell.
        int start = cell.left();
        while (start < cell.right() && darkest(image, start, valueTop, cell.bottom()) > 200) ++start;
        // The search begins 6 px beyond the cell, so a value that runs over its edge is found
        // there and fails the check below.
        int end = cell.right() + 6;
        while (end > start && darkest(image, end, valueTop, cell.bottom()) > 200) --end;
        EXPECT_GE(start, cell.left() - 1);
        EXPECT_LE(end, cell.right()) << "the value ends inside its cell";
        // Takes the darkest pixel over several columns, since a fading edge would leave only light
        // ones near the end. Below 110 counts as fully drawn.
        auto strongestIn = [&](int from, int to) {
            int strongest = 255;
            for (int x = from; x <= to; ++x)
                strongest = std::min(strongest, darkest(image, x, valueTop, cell.bottom()));
            return strongest;
        };
        EXPECT_LT(strongestIn(start, start + 5), 110) << "the minus sign is not faded";
        EXPECT_LT(strongestIn(end - 5, end), 110) << "the last digit is not faded";
    }
}

using Progress = KitTest;

// 1234 of 5000 m is 24.68 percent, shown as 25%, and 75 seconds are shown as 01:15.
TEST_F(Progress, FractionPercentAndTexts) {
    ui::RouteProgress progress(1234, 5000, 75s, 150s);
    progress.resize(320, progress.sizeHint().height());
    EXPECT_EQ(progress.doneText(), "1.2");
    EXPECT_EQ(progress.totalText(), "of 5.0 km");
    EXPECT_EQ(progress.percentText(), "25%");
    EXPECT_EQ(progress.elapsedText(), "01:15 elapsed");
    EXPECT_EQ(progress.leftText(), "02:30 left");
    EXPECT_EQ(progress.accessibleName(), "Route progress");
    EXPECT_EQ(progress.accessibleDescription(), "25%");

    // A total of 0 must not be divided by, so the share is 0. Too large a distance is held at the
    // full bar, 6000 of 5000 giving 100% and all 320 px, and a distance that is not a number
    // counts as 0.
    progress.setProgress(100, 0, 0s, 0s);
    EXPECT_EQ(progress.percentText(), "0%");
    EXPECT_EQ(progress.barFill().width(), 0);
    progress.setProgress(6000, 5000, 0s, 0s);
    EXPECT_EQ(progress.percentText(), "100%");
    EXPECT_EQ(progress.barFill().width(), 320);
    progress.setProgress(std::numeric_limits<double>::quiet_NaN(), 5000, 0s, 0s);
    EXPECT_EQ(progress.percent(), 0);

    // Only the language changes here. Fmt still runs left to right, which is why 5.0 km appears in
    // the Persian text without isolating marks around it.
    ui::UiLocalizations::setCurrent(ui::UiLocalizations::persian());
    ui::RouteProgress persian(1234, 5000, 75s, 150s);
    EXPECT_EQ(persian.totalText(), "از 5.0 km");
    EXPECT_EQ(persian.leftText(), "02:30 مانده");
    EXPECT_EQ(persian.elapsedText(), "01:15 گذشته");
    EXPECT_EQ(persian.accessibleName(), "پیشرفت مسیر");
}

}  // namespace
