/*
 * Exercises the larger widgets of the kit, such as cards, pickers, the code block, paragraphs,
 * buttons and dialogs, through their getters, simulated clicks and grabbed pictures. Many tests
 * build the widget in English and again in Persian, because texts are looked up from a
 * process-wide language that the fixture puts back. Widgets mostly report a wish and leave the
 * state to their owner, so the tests check both the signal and that the display stayed as given.
 * Two tests look across the kit: one at how failing handlers are reported, the other at the source
 * text itself.
 */
#include "foundation/core/date_time.h"
#include "ui/brand/brand_mark.h"
#include "ui/format/fmt.h"
#include "ui/l10n/ui_localizations.h"
#include "ui/map/route_thumbnail.h"
#include "ui/routing/routing_service_picker.h"
#include "ui/theme/app_style.h"
#include "ui/theme/app_theme.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/app_button.h"
#include "ui/widgets/app_chip.h"
#include "ui/widgets/app_switch.h"
#include "ui/widgets/card_frame.h"
#include "ui/widgets/code_block.h"
#include "ui/widgets/control_api_card.h"
#include "ui/widgets/detour_leave_choice.h"
#include "ui/widgets/dialog_fit.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/guarded.h"
#include "ui/widgets/joystick.h"
#include "ui/widgets/language_picker.h"
#include "ui/widgets/message_area.h"
#include "ui/widgets/paragraph_label.h"
#include "ui/widgets/request_log.h"
#include "ui/widgets/route_card.h"
#include "ui/widgets/routes_search_field.h"
#include "ui/widgets/segmented_control.h"

#include "testing/recording_error_sink.h"
#include "testing/run_task.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDirIterator>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

using foundation::DateTime;
using foundation::RequestLogEntry;
using ui::AppColors::color;

class KitPanels : public ::testing::Test {
protected:
    void SetUp() override {
        ui::UiLocalizations::setCurrent(ui::UiLocalizations::english());
        ui::Fmt::setRtl(false);
    }
    // Runs after a failed ASSERT too, so a test that stops while in Persian does not change the
    // words the next one expects.
    void TearDown() override { SetUp(); }
};

// The date is fixed because the rows show only the time. It is built as local time, so the printed
// hours do not depend on the machine's time zone.
foundation::RequestLogEntryPtr entry(int h, int m, int s, QString method, QString path, int status) {
    return std::make_shared<const RequestLogEntry>(
        RequestLogEntry{DateTime::local(2026, 5, 1, h, m, s), std::move(method), std::move(path), status});
}

// 399 and 400 stand on either side of the colour change: up to 399 the status is green, from 400
// it is in the warning colour. Hours, minutes and seconds are padded to two digits, and the rows
// keep the order they were given in.
TEST_F(KitPanels, RequestLogRowsShowTimeRequestAndColouredStatus) {
    ui::RequestLog log({entry(9, 5, 7, "GET", "/state", 399), entry(23, 59, 0, "POST", "/play", 400),
                        entry(0, 0, 0, "GET", "/x", 200)});
    const auto rows = log.rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].time, "09:05:07");
    EXPECT_EQ(rows[0].request, "GET /state");
    EXPECT_EQ(rows[0].status, "399");
    EXPECT_EQ(rows[0].statusColor, color(0x1E7B34));
    EXPECT_EQ(rows[1].statusColor, color(0x9A4508));
    EXPECT_EQ(rows[2].time, "00:00:00");
    // The label for an empty log exists only while there are no entries, so callers have to expect
    // a null pointer.
    EXPECT_EQ(log.emptyLabel(), nullptr);

    ui::RequestLog empty({});
    ASSERT_NE(empty.emptyLabel(), nullptr);
    EXPECT_EQ(empty.emptyLabel()->text(), "No requests yet.");
    ui::UiLocalizations::setCurrent(ui::UiLocalizations::persian());
    // The temporary log lives until the end of the statement, long enough for its label's text to
    // be read.
    EXPECT_EQ(ui::RequestLog({}).emptyLabel()->text(), "هنوز درخواستی نیامده.");
}

// An error replaces the status line even while the card is on, and an off card says Off whatever
// line it was handed. Every tap asks for the opposite of the value given at construction.
TEST_F(KitPanels, ControlCardStatusPrefersTheErrorAndEveryTapAsksForTheOtherValue) {
    std::vector<bool> changes;
    auto onChange = [&](bool v) { changes.push_back(v); };
    ui::ControlApiCard failing(true, true, "Listening on 127.0.0.1:8766", QString("Port 8766 is taken"));
    EXPECT_EQ(failing.statusText(), "Port 8766 is taken");
    EXPECT_EQ(failing.statusColor(), color(0xA61B1B));
    ui::ControlApiCard listening(true, true, "Listening on 127.0.0.1:8766", std::nullopt);
    QObject::connect(&listening, &ui::ControlApiCard::switched, onChange);
    EXPECT_EQ(listening.statusText(), "Listening on 127.0.0.1:8766");
    EXPECT_EQ(listening.statusColor(), color(0x1E7B34));
    ui::ControlApiCard off(false, false, "Listening", std::nullopt);
    QObject::connect(&off, &ui::ControlApiCard::switched, onChange);
    EXPECT_EQ(off.statusText(), "Off");
    EXPECT_EQ(off.statusColor(), color(0x5B6573));
    EXPECT_FALSE(off.toggle()->isOn());

    off.resize(400, off.sizeHint().height());
    off.show();
    QTest::mouseClick(off.toggle(), Qt::LeftButton);
    // The point (10, 10) lies on the card away from the switch. The whole card is a target, so
    // this has to ask for the same thing as the switch does.
    QTest::mouseClick(&off, Qt::LeftButton, {}, QPoint(10, 10));
    listening.resize(400, listening.sizeHint().height());
    listening.show();
    QTest::mouseClick(listening.toggle(), Qt::LeftButton);
    QTest::mouseClick(&listening, Qt::LeftButton, {}, QPoint(10, 10));
    // Two taps on the off card ask for true twice, not for true and then false, because the card
    // does not flip itself between taps.
    EXPECT_EQ(changes, (std::vector<bool>{true, true, false, false}));
    EXPECT_FALSE(off.toggle()->isOn());  // it shows what it is given

    ui::UiLocalizations::setCurrent(ui::UiLocalizations::persian());
    EXPECT_EQ(ui::ControlApiCard(false, false, "", std::nullopt).statusText(), "خاموش");
}

TEST_F(KitPanels, TheControlCardsStatusTakesTheCodeFaceOnlyForAnEnglishLine) {
    struct Case {
        QString text;
        bool monospace;
    };
    for (const Case& c :
         {Case{"Listening on 127.0.0.1:8766", true}, Case{"در حال گوش دادن روی \u2066127.0.0.1:8766\u2069", false}}) {
        ui::ControlApiCard card(true, true, c.text, std::nullopt);
        // QFontInfo describes the font actually in use, while QFont holds only what was asked for.
        // A replaced code font would therefore be noticed.
        EXPECT_EQ(QFontInfo(card.statusLabel()->font()).fixedPitch(), c.monospace) << c.text.toStdString();
    }
}

// The limit is 20 m: at exactly 20 the distance is spelled out, though it rounds to 0.0 km, and at
// 19.9 the text says both choices are the same. A distance that is not a number gets the second
// text too.
TEST_F(KitPanels, DetourChoiceTextsByDistanceAndBothOptionsCall) {
    EXPECT_EQ(ui::DetourLeaveChoice::atStartTextFor(20), "Keep following the route for 0.0 km, then turn off.");
    EXPECT_EQ(ui::DetourLeaveChoice::atStartTextFor(1500), "Keep following the route for 1.5 km, then turn off.");
    const QString same = "The detour starts here, so this is the same as Now.";
    EXPECT_EQ(ui::DetourLeaveChoice::atStartTextFor(19.9), same);
    EXPECT_EQ(ui::DetourLeaveChoice::atStartTextFor(std::numeric_limits<double>::quiet_NaN()), same);
    // The language picks the words and this flag adds the isolating marks U+2066 and U+2069 around
    // the figure. The expected string needs both.
    ui::Fmt::setRtl(true);
    ui::UiLocalizations::setCurrent(ui::UiLocalizations::persian());
    EXPECT_EQ(ui::DetourLeaveChoice::atStartTextFor(2000),
              QString(QChar(0x2066)) + "2.0 km" + QChar(0x2069) + " دیگر در مسیر ادامه بدهد، بعد بپیچد.");
    // The choice built below is checked against an English title, so the settings go back before
    // the end of the test.
    ui::Fmt::setRtl(false);
    ui::UiLocalizations::setCurrent(ui::UiLocalizations::english());

    std::vector<route_core::DetourLeave> choices;
    // At 5 m the text says the two options are the same, yet both can still be tapped and each
    // reports its own value.
    ui::DetourLeaveChoice choice("Market", 5);
    QObject::connect(&choice, &ui::DetourLeaveChoice::chosen, [&](route_core::DetourLeave l) { choices.push_back(l); });
    choice.resize(420, choice.sizeHint().height());
    choice.show();
    EXPECT_EQ(choice.titleText(), "Detour: Market");
    QTest::mouseClick(choice.nowOption(), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseClick(choice.atStartOption(), Qt::LeftButton, {}, QPoint(10, 10));  // below 20 m too
    EXPECT_EQ(choices, (std::vector{route_core::DetourLeave::now, route_core::DetourLeave::atStart}));
}

TEST_F(KitPanels, CodeBlockKeeps12PixelsAboveAndBelowItsLineAndScrollsBelowThem) {
    // 12 px, the code style's line (12 px at 1.5) and 12 px, whether the text fits or scrolls.
    for (const char* text : {"adb devices",
                             "pymobiledevice3 developer dvt simulate-location set -- 35.700000 51.400000 "
                             "--rsd-address 127.0.0.1 --rsd-port 58783 --verbose --color never"}) {
        // The host is made anew for each text, so the short and the long command are both measured
        // from a fresh layout.
        QWidget host;
        auto* block = new ui::CodeBlock(text, &host);
        block->resize(420, block->sizeHint().height());
        host.resize(440, 200);
        host.show();
        // Looked up by object name, so renaming codeText in the widget breaks this test.
        auto* label = block->findChild<QLabel*>(QStringLiteral("codeText"));
        ASSERT_NE(label, nullptr);
        ASSERT_TRUE(testing_support::waitUntil([&] { return label->isVisible(); }));
        EXPECT_EQ(label->height(), 12 + 18 + 12) << text;
        const QFontMetrics metrics(label->font());
        const QMargins m = label->contentsMargins();
        // The code style's line is 12 * 1.5 = 18 px, but a font's own height may differ. The
        // margins take up the difference so that the box stays at 42.
        EXPECT_EQ(m.top() + metrics.height() + m.bottom(), 42) << text;
        // When the space left over is odd, one side gets a pixel more.
        EXPECT_LE(std::abs(m.top() - m.bottom()), 1) << text;
        // The box holds nothing but the text's box, and the scroll bar when there is one.
        auto* scroll = block->findChild<QScrollArea*>();
        // Tells whether the text overflows and a scroll bar is needed. The bar has to add its
        // height below the box, since taking it from inside would cover the line or cut the lower
        // margin.
        const bool wide = label->sizeHint().width() > scroll->width();
        EXPECT_EQ(scroll->height(), 42 + (wide ? scroll->horizontalScrollBar()->sizeHint().height() : 0)) << text;
        EXPECT_EQ(scroll->viewport()->height(), 42) << text;
    }
}

// A paragraph keeps the sizes it worked out, and works them out again for a new text, style,
// direction or margin: after each change its hints are a fresh label's.
TEST_F(KitPanels, AParagraphsSizesFollowEachChangeOfWhatTheyComeFrom) {
    const QString shortText = QStringLiteral("Where you are");
    const QString longText = QStringLiteral(
        "Using a fake location to deceive others or get around a service's rules is "
        "not allowed. How you use it is your responsibility.");
    ui::ParagraphLabel label(shortText, ui::AppTypography::body());
    // Builds a second label with the same text, font, direction and margins and compares the
    // answers. A new label has nothing kept from before, so a stale size in the first one shows up
    // as a difference.
    const auto sameAsFresh = [&](const char* step) {
        SCOPED_TRACE(step);
        ui::ParagraphLabel fresh(label.text(), ui::AppTypography::body());
        fresh.setFont(label.font());
        fresh.setLayoutDirection(label.layoutDirection());
        fresh.setContentsMargins(label.contentsMargins());
        EXPECT_EQ(label.sizeHint(), fresh.sizeHint());
        EXPECT_EQ(label.minimumSizeHint(), fresh.minimumSizeHint());
        // Three widths are asked in turn, so a line count kept for one width must not be returned
        // for another.
        for (int width : {120, 200, 480}) EXPECT_EQ(label.lineCount(width), fresh.lineCount(width)) << width;
    };
    const QSize before = label.sizeHint();
    // Asking twice at one width compares the first, worked-out answer with the repeated one.
    EXPECT_EQ(label.lineCount(200), label.lineCount(200));
    sameAsFresh("first");
    label.setText(longText);
    // Makes sure the new text really changes the size. If it did not, an outdated size would go
    // unnoticed.
    EXPECT_NE(label.sizeHint(), before);
    sameAsFresh("longer text");
    QFont bigger = label.font();
    bigger.setPixelSize(bigger.pixelSize() * 2);
    label.setFont(bigger);
    sameAsFresh("larger font");
    label.setContentsMargins(10, 0, 10, 0);
    sameAsFresh("margins");
    label.setLayoutDirection(Qt::RightToLeft);
    label.setText(QString::fromUtf8(
        "موقعیت واقعی شما روی نقشه، با فاصله‌ای که تا مقصد مانده است"));
    sameAsFresh("right to left");
}

// The height must come from the style and not from the font's own spacing: the number of lines
// times size times line height, to within a pixel for rounding.
TEST_F(KitPanels, ParagraphsSetTheirLinesAtTheStylesLineHeight) {
    const QString text =
        "Using a fake location to deceive others or get around a service's rules is not allowed. "
        "How you use it is your responsibility.";
    for (const ui::TextStyle& style :
         {ui::AppTypography::body(), ui::AppTypography::caption(), ui::AppTypography::title()}) {
        ui::ParagraphLabel label(text, style);
        const int lines = label.lineCount(200);
        // Several lines are needed, or a wrong distance between them would hardly show in the
        // total.
        ASSERT_GE(lines, 3);
        EXPECT_NEAR(label.heightForWidth(200), lines * style.size * style.lineHeight, 1) << style.size;
        EXPECT_EQ(label.text(), text);
        // Drawn as laid out: ink on the last line, none below it.
        label.resize(200, label.heightForWidth(200));
        const QImage image = label.grab().toImage();
        // The range is clamped to the picture, so rows worked out from fractional line boxes
        // cannot read outside it.
        auto inkInRows = [&](int from, int to) {
            for (int y = std::max(0, from); y < std::min(image.height(), to); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    if (qGray(image.pixel(x, y)) < 128) return true;
                }
            }
            return false;
        };
        const double box = style.size * style.lineHeight;
        // Ink in the last line's box shows that drawing uses the same spacing as the height. Lines
        // painted closer together would leave it empty.
        EXPECT_TRUE(inkInRows(int((lines - 1) * box), int(lines * box))) << style.size;
    }
    // A right-to-left paragraph starts at the right edge.
    ui::ParagraphLabel persian(QString::fromUtf8("موقعیت واقعی شما"), ui::AppTypography::body());
    persian.setLayoutDirection(Qt::RightToLeft);
    persian.resize(400, persian.heightForWidth(400));
    const QImage image = persian.grab().toImage();
    int leftmost = image.width();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 128) leftmost = std::min(leftmost, x);
        }
    }
    // The short text is set in a 400 px label, so if even its leftmost ink lies past 200, it is
    // set at the right.
    EXPECT_GT(leftmost, 200);
}

// A plain wrapped label in the application's style lays every line of a right-to-left paragraph
// out to the same right edge, the lines Qt breaks after a space as well as the last; a
// left-to-right one keeps Qt's own drawing, from the left edge.
TEST_F(KitPanels, WrappedRightToLeftLabelsStartEveryLineAtTheRightEdge) {
    // A widget does not own the style set on it, so the style is declared outside the loop and
    // outlives the labels that use it.
    ui::AppStyle style;
    struct Case {
        const char* text;
        Qt::LayoutDirection direction;
    };
    const Case cases[] = {
        {"همه‌ی مسیرها و مکان‌ها در یک فایل، برای نگه‌داشتن یا بردن به کامپیوتر یا گوشی دیگر. "
         "مسیریابی و تغییر مسیر در حین پخش با نشان و کلید خودتان انجام می‌شود.",
         Qt::RightToLeft},
        {"Every route and place in one file, to keep or to move to another computer or phone. Directions and "
         "live reroutes use your own key.",
         Qt::LeftToRight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction == Qt::RightToLeft ? "right to left" : "left to right");
        QLabel label(QString::fromUtf8(c.text));
        label.setStyle(&style);
        label.setWordWrap(true);
        label.setFont(ui::AppTypography::body().font());
        label.setLayoutDirection(c.direction);
        label.resize(300, label.heightForWidth(300));
        const QImage image = label.grab().toImage();
        const int lineSpacing = QFontMetrics(label.font()).lineSpacing();
        // Lines are counted from the label's height and the font's line spacing, which is the
        // distance Qt uses for a plain label.
        const int lines = label.height() / lineSpacing;
        ASSERT_GE(lines, 3);
        // Each line's ink edge at the start of its reading direction.
        std::vector<int> edges(static_cast<std::size_t>(lines), -1);
        for (int y = 0; y < lines * lineSpacing; ++y) {
            int& edge = edges[static_cast<std::size_t>(y / lineSpacing)];
            for (int x = 0; x < image.width(); ++x) {
                if (qGray(image.pixel(x, y)) >= 128) continue;
                // Measured from where reading starts, so one limit serves both directions: in a
                // 300 px picture, ink at x = 298 is 1 px from the right edge.
                const int fromStart = c.direction == Qt::RightToLeft ? image.width() - 1 - x : x;
                edge = edge < 0 ? fromStart : std::min(edge, fromStart);
            }
        }
        for (int i = 0; i < lines; ++i) {
            // An edge still at -1 means the line has no ink, and the upper limit alone would let
            // that pass.
            EXPECT_GE(edges[static_cast<std::size_t>(i)], 0) << "line " << i;
            EXPECT_LE(edges[static_cast<std::size_t>(i)], 2) << "line " << i << " starts in from its edge";
        }
    }
}

TEST_F(KitPanels, CodeBlockCopiesAndSaysSoOnlyWhereThereIsAMessageArea) {
    // No message area exists above this block, so copying has to work without anywhere to announce
    // it.
    QWidget bare;
    auto* alone = new ui::CodeBlock("curl -s 127.0.0.1:8766/state", &bare);
    alone->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "curl -s 127.0.0.1:8766/state");
    EXPECT_EQ(alone->layoutDirection(), Qt::LeftToRight);

    QWidget page;
    page.setLayoutDirection(Qt::RightToLeft);
    page.resize(500, 300);
    auto* area = new ui::MessageArea(&page);
    // The block goes into a holder beside the area, not straight into the page, so it has to find
    // the area beyond its own parent.
    auto* holder = new QWidget(&page);
    auto* block = new ui::CodeBlock("vepra --help", holder);
    // Commands read left to right, so the block keeps that direction even inside a right-to-left
    // page.
    EXPECT_EQ(block->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(block->copyButton()->toolTip(), "Copy command");
    page.show();
    block->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "vepra --help");
    EXPECT_EQ(area->currentMessage(), "Copied");
}

// The signal sends the full text after the edit, not the key pressed. Typing a and b and then
// deleting gives a, ab, a.
TEST_F(KitPanels, SearchFieldReportsTheWholeTextAfterEveryEdit) {
    std::vector<QString> texts;
    ui::RoutesSearchField field;
    QObject::connect(&field, &QLineEdit::textEdited, [&](const QString& t) { texts.push_back(t); });
    EXPECT_EQ(field.placeholderText(), "Search routes");
    EXPECT_EQ(field.height(), 44);
    field.show();
    QTest::keyClicks(&field, "ab");
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_EQ(texts, (std::vector<QString>{"a", "ab", "a"}));
    ui::UiLocalizations::setCurrent(ui::UiLocalizations::persian());
    EXPECT_EQ(ui::RoutesSearchField().placeholderText(), "جست‌وجوی مسیرها");
    // A field that stays through a change of language takes the new words at once.
    QEvent change(QEvent::LanguageChange);
    // sendEvent delivers at once and leaves ownership with the caller. The words can therefore be
    // checked on the next line, and the same event on the stack can be sent again later.
    QCoreApplication::sendEvent(&field, &change);
    EXPECT_EQ(field.placeholderText(), "جست‌وجوی مسیرها");
    EXPECT_EQ(field.accessibleName(), "جست‌وجوی مسیرها");
    ui::UiLocalizations::setCurrent(ui::UiLocalizations::english());
    QCoreApplication::sendEvent(&field, &change);
    EXPECT_EQ(field.placeholderText(), "Search routes");
}

// A segmented control reports a tap on its selected segment as well, so the picker has to filter
// that out: tapping Persian while it is current reports nothing, and the two other taps arrive in
// the order they were made.
TEST_F(KitPanels, LanguagePickerCallsOnlyForAnotherLanguage) {
    std::vector<ui::AppLanguage> chosen;
    ui::LanguagePicker picker(ui::AppLanguage::fa);
    QObject::connect(&picker, &ui::LanguagePicker::chosen, [&](ui::AppLanguage l) { chosen.push_back(l); });
    picker.resize(400, picker.sizeHint().height());
    picker.show();
    auto* segments = picker.segments();
    // The segments stand as system, Persian, English, and Persian is written in its own script
    // even in the English interface, so its readers can find it.
    EXPECT_EQ(segments->segmentButton(0)->text(), "System");
    EXPECT_EQ(segments->segmentButton(1)->text(), "فارسی");
    EXPECT_EQ(segments->segmentButton(2)->text(), "English");
    EXPECT_TRUE(segments->segmentButton(1)->isChecked());
    QTest::mouseClick(segments->segmentButton(1), Qt::LeftButton);
    QTest::mouseClick(segments->segmentButton(2), Qt::LeftButton);
    QTest::mouseClick(segments->segmentButton(0), Qt::LeftButton);
    EXPECT_EQ(chosen, (std::vector{ui::AppLanguage::en, ui::AppLanguage::system}));
    ui::UiLocalizations::setCurrent(ui::UiLocalizations::persian());
    ui::LanguagePicker persian(ui::AppLanguage::en);
    EXPECT_EQ(persian.segments()->segmentButton(0)->text(), "مثل دستگاه");
    EXPECT_EQ(persian.segments()->accessibleName(), "زبان");
}

// A tap on the service already chosen is reported too, unlike in the language picker. The chips
// follow the order of the list passed in, so the test addresses them by index.
TEST_F(KitPanels, RoutingServicePickerOffersChipsInOrderAndReportsEveryTap) {
    using route_core::RoutingService;
    std::vector<RoutingService> picked;
    ui::RoutingServicePicker picker(RoutingService::osrm,
                                    {RoutingService::regional, RoutingService::graphhopper, RoutingService::osrm});
    QObject::connect(&picker, &ui::RoutingServicePicker::picked, [&](RoutingService s) { picked.push_back(s); });
    picker.resize(500, 120);
    picker.show();
    ASSERT_EQ(picker.chips().size(), 3u);
    EXPECT_EQ(picker.chips()[0]->label(), "Neshan");
    EXPECT_EQ(picker.chips()[2]->label(), "OSRM server");
    EXPECT_TRUE(picker.chips()[2]->isChecked());
    EXPECT_FALSE(picker.chips()[0]->isChecked());
    QTest::mouseClick(picker.chips()[2], Qt::LeftButton);
    QTest::mouseClick(picker.chips()[1], Qt::LeftButton);
    EXPECT_EQ(picked, (std::vector{RoutingService::osrm, RoutingService::graphhopper}));

    route_core::RoutingSettings settings;
    settings.service = RoutingService::osrm;
    // Only the host is taken from the address: the scheme and the port 5000 do not appear in the
    // text below.
    settings.osrmUrl = "http://10.0.0.5:5000";
    ui::RoutingInUse inUse(settings);
    QSignalSpy changes(&inUse, &ui::RoutingInUse::changeTapped);
    EXPECT_EQ(inUse.text(), "Routing with OSRM server (10.0.0.5)");
    EXPECT_EQ(inUse.changeButton()->text(), "Change");
    inUse.changeButton()->click();
    EXPECT_EQ(changes.count(), 1);
}

// Several tests lean on these values: 12345 m reads as 12.3 km, the single stop gives the singular
// 1 stop, and the last play is one minute before midnight.
route_core::SavedRoute sampleRoute() {
    route_core::SavedRoute route;
    route.id = "r1";
    route.name = "Morning walk";
    route.format = route_core::RouteFormat::kml;
    route.distanceMeters = 12345;
    route_core::GeoPoint stop;
    stop.lat = 35.7;
    stop.lng = 51.4;
    route.stops = {stop};
    route.lastPlayedAt = DateTime::local(2026, 5, 1, 23, 59);
    return route;
}

TEST_F(KitPanels, RouteCardShowsSummaryAndEitherThePillOrLastPlayed) {
    ui::RouteCard::Options options;
    // Only two minutes after the last play, but on the next calendar day. The card must say
    // yesterday, which a count of elapsed hours would miss.
    options.now = DateTime::local(2026, 5, 2, 0, 1);
    ui::RouteCard idle(sampleRoute(), options);
    EXPECT_EQ(idle.nameText(), "Morning walk");
    EXPECT_EQ(idle.summaryText(), "12.3 km · KML · 1 stop");
    EXPECT_EQ(idle.lastPlayedText(), "Played yesterday");
    EXPECT_EQ(idle.statusPill(), nullptr);
    EXPECT_EQ(idle.borderWidth(), 1);
    EXPECT_EQ(idle.borderColor(), color(0xE3E7EC));
    ASSERT_NE(idle.thumbnail(), nullptr);
    EXPECT_EQ(idle.thumbnail()->parentWidget(), &idle);

    // A status takes the place of the last-played text and also thickens and colours the border.
    // Without one there is no pill at all, and the getter returns null.
    options.status = ui::RouteCardStatus{"Playing", ui::PillTone::accent};
    ui::RouteCard playing(sampleRoute(), options);
    ASSERT_NE(playing.statusPill(), nullptr);
    EXPECT_EQ(playing.statusPill()->text(), "Playing");
    EXPECT_FALSE(playing.statusPill()->options().dot);
    EXPECT_EQ(playing.statusPill()->sizeHint().height(), 22);
    EXPECT_EQ(playing.lastPlayedText(), "");
    EXPECT_EQ(playing.borderWidth(), 2);
    EXPECT_EQ(playing.borderColor(), color(0x1F6FEB));

    ui::Fmt::setRtl(true);
    ui::UiLocalizations::setCurrent(ui::UiLocalizations::persian());
    ui::RouteCard persian(sampleRoute(), ui::RouteCard::Options{});
    // U+2066 opens a left-to-right run and U+2069 closes it. Each Latin part gets its own pair, or
    // a right-to-left line could reorder the figure and its unit.
    const QString lri(QChar(0x2066)), pdi(QChar(0x2069));
    EXPECT_EQ(persian.summaryText(), lri + "12.3 km" + pdi + " · " + lri + "KML" + pdi + " · 1 توقف");
}

// At the library's narrowest card, in either language, the distance shows whole: the words of the
// summary give way first.
TEST_F(KitPanels, RouteCardKeepsItsDistanceWholeAtTheNarrowestWidth) {
    for (const bool persian : {false, true}) {
        SCOPED_TRACE(persian ? "fa" : "en");
        ui::Fmt::setRtl(persian);
        ui::UiLocalizations::setCurrent(persian ? ui::UiLocalizations::persian() : ui::UiLocalizations::english());
        route_core::SavedRoute route = sampleRoute();
        // The long name and the six-digit distance in metres leave the summary as little room as
        // possible. With no stops the line ends in words, which are the part that may be cut.
        route.name = QStringLiteral("A long walk along the old harbour and the museums");
        route.distanceMeters = 170000;
        route.stops.clear();
        QWidget host;
        host.setLayoutDirection(persian ? Qt::RightToLeft : Qt::LeftToRight);
        auto* card = new ui::RouteCard(route, ui::RouteCard::Options{}, &host);
        const QString km = ui::Fmt::km(170000);
        for (const int width : {228, 200, 180}) {
            card->resize(width, card->sizeHint().height());
            host.resize(width, card->height());
            host.show();
            // A layout usually waits for the event loop after a resize. Running it now gives the
            // labels their new widths before they are read.
            card->layout()->activate();
            const QList<ui::ElidedLabel*> lines = card->findChildren<ui::ElidedLabel*>();
            ASSERT_GE(lines.size(), 2);
            // The card's second elided label is taken as the summary. The check below confirms it,
            // so adding a label before it stops the test instead of measuring the wrong line.
            ui::ElidedLabel* summary = lines[1];
            ASSERT_EQ(summary->text(), card->summaryText());
            // The prefix is built with the same formatter, so in Persian it includes the isolating
            // marks and they have to survive the cut too.
            EXPECT_TRUE(summary->shownText().startsWith(km)) << width << ": " << summary->shownText().toStdString();
            EXPECT_TRUE(summary->shownText().contains(QStringLiteral("170.0 km")));
            EXPECT_LE(summary->geometry().right(), card->width()) << "inside the card";
        }
    }
    ui::Fmt::setRtl(false);
    ui::UiLocalizations::setCurrent(ui::UiLocalizations::english());
}

// The thumbnail has rounded corners, so a pixel just inside each corner belongs to the card behind
// it and must be white. The middle of the top edge is inside the rounding and shows the map's own
// ground.
TEST_F(KitPanels, RouteCardThumbnailCornersShowTheWhiteCard) {
    // On the page's grey, as in the library column.
    QWidget page;
    QPalette grey = page.palette();
    // Children take over their parent's palette. A corner filled from it, instead of showing the
    // card, would come out in this grey.
    grey.setColor(QPalette::Window, color(0xF6F7F8));
    page.setPalette(grey);
    page.setAutoFillBackground(true);
    auto* card = new ui::RouteCard(sampleRoute(), ui::RouteCard::Options{}, &page);
    card->resize(360, card->sizeHint().height());
    page.resize(380, card->height() + 20);
    page.show();
    const QImage image = card->grab().toImage();
    const QRect thumb = card->thumbnail()->geometry();
    EXPECT_EQ(image.pixelColor(thumb.topLeft() + QPoint(1, 1)), color(0xFFFFFF));
    EXPECT_EQ(image.pixelColor(thumb.bottomRight() - QPoint(1, 1)), color(0xFFFFFF));
    EXPECT_EQ(image.pixelColor(thumb.center().x(), thumb.top() + 1), color(0xE6EAEE));
}

TEST_F(KitPanels, RouteCardTapsAndLongPresses) {
    ui::RouteCard card(sampleRoute(), ui::RouteCard::Options{});
    QSignalSpy taps(&card, &ui::RouteCard::tapped);
    QSignalSpy longPresses(&card, &ui::RouteCard::longPressed);
    card.resize(360, card.sizeHint().height());
    card.show();
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(200, 20));
    EXPECT_EQ(taps.count(), 1);
    QTest::mousePress(&card, Qt::LeftButton, {}, QPoint(200, 20));
    // The button stays down while the event loop runs, so the card's own timer decides. wait()
    // returns as soon as the signal comes, and the patience value is only the upper limit.
    ASSERT_TRUE(longPresses.wait(int(testing_support::kPatience.count())));
    QTest::mouseRelease(&card, Qt::LeftButton, {}, QPoint(200, 20));
    EXPECT_EQ(longPresses.count(), 1);
    EXPECT_EQ(taps.count(), 1);  // a long press is not also a tap
    card.setEnabled(false);
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(200, 20));
    EXPECT_EQ(taps.count(), 1);  // a disabled card does not react
}

TEST_F(KitPanels, FilledButtonsFollowTheThemeByState) {
    // The theme's style sheet is set on the widget here, so the test leaves the application alone.
    QWidget host;
    host.setStyleSheet(ui::AppTheme::desktop().styleSheet);
    auto* button = new QPushButton("Play", &host);
    ui::AppTheme::styleButton(button, ui::ButtonKind::primary);
    button->resize(120, 40);
    host.resize(140, 60);
    host.show();
    // The sample is taken 8 px from the left at half height, where the background shows clear of
    // the centred word. Each call grabs anew, so it sees the state just set.
    auto centreColour = [&] { return button->grab().toImage().pixelColor(8, 20); };
    EXPECT_EQ(centreColour(), color(0x1F6FEB));
    // setDown gives the pressed look without a click, so no signal is sent.
    button->setDown(true);
    EXPECT_EQ(centreColour(), color(0x0B4FC2));
    button->setDown(false);
    button->setEnabled(false);
    EXPECT_EQ(centreColour(), color(0xE3E7EC));
    EXPECT_GE(button->minimumWidth(), 64);
    EXPECT_GE(button->minimumHeight(), 40);
}

// The columns of a picture where some pixel passes the test, as [first, last]; none: {-1, -1}.
std::pair<int, int> columnsWhere(const QImage& image, const std::function<bool(QColor)>& test) {
    // The result covers everything from the first matching column to the last, so a gap inside, as
    // between two words, is not noticed.
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (!test(image.pixelColor(x, y))) continue;
            if (first < 0) first = x;
            last = x;
            // One matching pixel settles the column.
            break;
        }
    }
    return {first, last};
}

TEST_F(KitPanels, AButtonDrawsItsIconAndTextAsOneCentredGroupInBothDirections) {
    // An icon that fills its square, as a cloud does, and one that leaves 5 px at each side, as a
    // play arrow does: the text stands as far from what each draws.
    QPixmap red(18, 18);
    red.fill(QColor(255, 0, 0));
    QPixmap narrow(18, 18);
    // A new pixmap's contents are undefined, so it is cleared before the bar is drawn.
    narrow.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is used as an icon. A pixmap should
        // not be copied while it is still being painted on.
        QPainter p(&narrow);
        // Covers columns 5 to 12 of 18, which leaves 5 empty on each side.
        p.fillRect(QRect(5, 0, 8, 18), QColor(255, 0, 0));
    }
    struct Case {
        Qt::LayoutDirection direction;
        const char* text;
        const QPixmap* icon;
        int inkWidth;
    };
    const Case cases[] = {
        {Qt::LeftToRight, "Start playback", &red, 18},     {Qt::RightToLeft, "شروع پخش", &red, 18},
        {Qt::LeftToRight, "Stop fake location", &red, 18}, {Qt::RightToLeft, "توقف موقعیت ساختگی", &red, 18},
        {Qt::LeftToRight, "Start playback", &narrow, 8},   {Qt::RightToLeft, "شروع پخش", &narrow, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SCOPED_TRACE(c.inkWidth);
        QWidget host;
        host.setStyleSheet(ui::AppTheme::desktop().styleSheet);
        host.setLayoutDirection(c.direction);
        // The button gets a width of 320, far more than its content needs, so a group that is not
        // centred shows clearly.
        auto* button = new ui::AppButton(QIcon(*c.icon), QString::fromUtf8(c.text), &host);
        ui::AppTheme::styleButton(button, ui::ButtonKind::secondary);
        button->setIconSize(QSize(18, 18));
        button->resize(320, 40);
        host.resize(340, 60);
        host.show();
        const QImage shot = button->grab().toImage();
        // Icon and text are told apart by colour: strong red is the icon, and anything dark in all
        // three channels is text.
        const auto icon = columnsWhere(shot, [](QColor p) { return p.red() > 200 && p.green() < 80 && p.blue() < 80; });
        const auto text =
            columnsWhere(shot, [](QColor p) { return p.red() < 120 && p.green() < 120 && p.blue() < 120; });
        ASSERT_GE(icon.first, 0);
        ASSERT_GE(text.first, 0);
        EXPECT_EQ(icon.second - icon.first + 1, c.inkWidth);
        // iconRect is the full 18 px square, while the picture shows only its ink. For the narrow
        // icon the ink starts (18 - 8) / 2 = 5 px further in.
        EXPECT_EQ(button->iconRect().left() + (18 - c.inkWidth) / 2, icon.first);
        // The icon on the reading side of the text, as close to it as left to right.
        const int gap = c.direction == Qt::RightToLeft ? icon.first - text.second - 1 : text.first - icon.second - 1;
        // The gap is measured from ink to ink, so the empty sides of the narrow icon must not
        // widen it. The few pixels of play allow for the blank space letters carry at their own
        // sides.
        EXPECT_GE(gap, ui::AppButton::kInkGap - 1);
        EXPECT_LE(gap, ui::AppButton::kInkGap + 3);
        // The size it asks for holds the group whole.
        EXPECT_GE(button->sizeHint().width(),
                  18 + button->textGap() + button->fontMetrics().horizontalAdvance(button->text()));
        // The whole group in the middle of the button.
        const int left = std::min(icon.first, text.first);
        // Empty columns to the right of whichever part ends last, to set against those on the
        // left. Since min and max are used, it does not matter which side the icon is on.
        const int right = shot.width() - 1 - std::max(icon.second, text.second);
        EXPECT_LE(std::abs(left - right), 4) << left << " " << right;
    }
}

TEST_F(KitPanels, ADialogTakesItsContentsHeightAndStaysInsideTheWindowInBothDirections) {
    const QString english = QStringLiteral(
        "Where should the location leave the route? Either way it comes back to the "
        "route where the detour ends, and the run goes on from there.");
    const QString persian = QStringLiteral(
        "موقعیت از کجا از مسیر جدا شود؟ در هر دو حالت، جایی که انحراف تمام می‌شود "
        "به مسیر برمی‌گردد و پخش از همان‌جا ادامه پیدا می‌کند.");
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        // At 720 the three wrapped texts and the button fit. At 260 they do not, and the dialog
        // has to stay within the window instead of growing to its full height.
        for (const int windowHeight : {720, 260}) {
            SCOPED_TRACE(direction == Qt::RightToLeft ? "fa" : "en");
            SCOPED_TRACE(windowHeight);
            QWidget window;
            window.setLayoutDirection(direction);
            window.setGeometry(40, 30, 900, windowHeight);
            window.show();
            auto* dialog = new QDialog(&window);
            // The dialog deletes itself after it is closed, so the pointer must not be used past
            // the close at the end of the loop.
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            auto* column = new QVBoxLayout(dialog);
            column->setContentsMargins(20, 20, 20, 20);
            for (int i = 0; i < 3; ++i) {
                auto* text = new QLabel(direction == Qt::RightToLeft ? persian : english);
                text->setWordWrap(true);
                column->addWidget(text);
            }
            auto* last = new QPushButton(QStringLiteral("OK"));
            column->addWidget(last);
            // Has to come before open(), because the fitting happens when the dialog is shown.
            ui::fitDialogOnShow(dialog, 440);
            dialog->open();
            // Lets the pending show and layout events run. The geometry read before that may not
            // be final.
            QCoreApplication::processEvents();

            // A dialog's geometry is in screen coordinates, so the window's area is moved there
            // before the two are compared.
            const QRect inside(window.mapToGlobal(QPoint(0, 0)), window.size());
            EXPECT_TRUE(inside.contains(dialog->geometry()))
                << dialog->x() << "," << dialog->y() << " " << dialog->width() << "x" << dialog->height();
            EXPECT_EQ(dialog->width(), 440);
            EXPECT_NEAR(dialog->geometry().center().x(), inside.center().x(), 1);
            if (windowHeight == 720) {
                // As tall as its texts wrapped at that width, no taller: the last control shows.
                EXPECT_LE(dialog->height(), column->totalHeightForWidth(440) + 2);
                EXPECT_LE(last->geometry().bottom(), dialog->height());
                EXPECT_TRUE(last->isVisible());
            }
            dialog->close();
        }
    }
}

TEST_F(KitPanels, BrandMarkFallsBackToTheNavigationIconAndUsesTheHookOtherwise) {
    // The mark is made without a parent, so the test owns it and has to delete it.
    std::unique_ptr<QWidget> fallback(ui::BrandMark::of());
    EXPECT_EQ(fallback->objectName(), "brandMarkFallback");
    EXPECT_EQ(fallback->size(), QSize(20, 20));
    int asked = -1;
    ui::BrandMark::setLogoHook([&](int size) -> QWidget* {
        asked = size;
        return nullptr;  // a hook that gives nothing still leaves the fallback
    });
    std::unique_ptr<QWidget> stillFallback(ui::BrandMark::of());
    // Without a size argument the hook is asked for 20. A null answer counts as having no logo, so
    // of() still returns a widget.
    EXPECT_EQ(asked, 20);
    EXPECT_EQ(stillFallback->objectName(), "brandMarkFallback");
    ui::BrandMark::setLogoHook([](int size) -> QWidget* {
        auto* logo = new QLabel("logo");
        // Deliberately larger than asked: the mark comes back at 20 + 6 = 26, which shows that the
        // hook's widget is used as it is and not forced to 20.
        logo->setFixedSize(size + 6, size + 6);
        return logo;
    });
    std::unique_ptr<QWidget> logo(ui::BrandMark::of());
    EXPECT_EQ(logo->size(), QSize(26, 26));
    // The hook is process-wide and the fixture does not reset it. Left in place, it would give
    // later tests this label instead of the fallback.
    ui::BrandMark::setLogoHook({});
}

// The widgets must not name an area of the program themselves. Each is told one by its owner, and
// an exception thrown in a connected slot has to be reported under exactly that word.
TEST_F(KitPanels, AFailingHandlerIsReportedUnderTheAreaItsOwnerHandsIt) {
    struct Case {
        const char* name;
        // Hands the widget the area, connects a throwing handler and sets it off.
        std::function<void(QWidget& host, const QString& area)> trigger;
    };
    // Takes any arguments, so the one handler can be connected to signals that carry a value and
    // to signals that carry none.
    auto boom = [](auto&&...) { throw std::runtime_error("boom"); };
    const std::vector<Case> cases{
        {"chip",
         [&](QWidget& host, const QString& area) {
             auto* chip = new ui::AppChip("Walk", &host);
             // The area is handed over before the signal is set off, as it has to be in place when
             // the handler throws.
             chip->setReportArea(area);
             QObject::connect(chip, &ui::AppChip::tapped, boom);
             chip->click();
         }},
        {"segmented control",
         [&](QWidget& host, const QString& area) {
             auto* control = new ui::SegmentedControl("Repeat", {{1, "Once"}, {2, "Loop"}}, 1, &host);
             control->setReportArea(area);
             QObject::connect(control, &ui::SegmentedControl::chosen, boom);
             control->segmentButton(1)->click();
         }},
        {"route card",
         [&](QWidget& host, const QString& area) {
             auto* card = new ui::RouteCard(sampleRoute(), ui::RouteCard::Options{}, &host);
             card->setReportArea(area);
             QObject::connect(card, &ui::RouteCard::tapped, boom);
             card->resize(360, card->sizeHint().height());
             QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(200, 20));
         }},
        {"control card",
         [&](QWidget& host, const QString& area) {
             auto* card = new ui::ControlApiCard(false, false, "", std::nullopt, &host);
             card->setReportArea(area);
             QObject::connect(card, &ui::ControlApiCard::switched, boom);
             card->toggle()->click();
         }},
        {"detour choice",
         [&](QWidget& host, const QString& area) {
             auto* choice = new ui::DetourLeaveChoice("Park", 100, &host);
             choice->setReportArea(area);
             QObject::connect(choice, &ui::DetourLeaveChoice::chosen, boom);
             // Emitted directly on the option, which skips the mouse handling. The path under test
             // starts where the choice receives the tap.
             emit choice->nowOption()->tapped();
         }},
        {"joystick",
         [&](QWidget& host, const QString& area) {
             auto* pad = new ui::Joystick(140, &host);
             pad->setReportArea(area);
             QObject::connect(pad, &ui::Joystick::valueChanged, boom);
             // The press and the release each send a value, so the handler throws twice and both
             // reports need the right area.
             QTest::mousePress(pad, Qt::LeftButton, {}, QPoint(70, 20));
             QTest::mouseRelease(pad, Qt::LeftButton, {}, QPoint(70, 20));
         }},
        {"routing in use",
         [&](QWidget& host, const QString& area) {
             auto* inUse = new ui::RoutingInUse(route_core::RoutingSettings{}, &host);
             inUse->setReportArea(area);
             QObject::connect(inUse, &ui::RoutingInUse::changeTapped, boom);
             inUse->changeButton()->click();
         }},
        {"routing picker",
         [&](QWidget& host, const QString& area) {
             auto* picker = new ui::RoutingServicePicker(route_core::RoutingService::osrm,
                                                         {route_core::RoutingService::osrm}, &host);
             picker->setReportArea(area);
             QObject::connect(picker, &ui::RoutingServicePicker::picked, boom);
             picker->chips().front()->click();
         }},
    };
    for (const Case& c : cases) {
        // A word of the owner's, unlike any the kit could hold.
        const QString area = QStringLiteral("owner_of_") + QString::fromUtf8(c.name).replace(' ', '_');
        // A new sink for each case keeps the reports apart. It is declared before the host, so it
        // still listens while the widgets are being destroyed.
        testing_support::ScopedErrorSink sink;
        QWidget host;
        host.resize(400, 300);
        host.show();
        c.trigger(host, area);
        ASSERT_FALSE(sink.reports().isEmpty()) << c.name;
        for (const QString& report : sink.reports()) {
            // A report starts with its area and then a colon and a space, so the part before the
            // first such pair is compared: the route card case expects owner_of_route_card.
            EXPECT_EQ(report.section(QStringLiteral(": "), 0, 0), area) << c.name << ": " << report.toStdString();
        }
    }
}

// Reads the kit's own sources as text and looks for the area words, so a widget that hard-codes
// one fails here even if no other test reaches that line.
TEST(KitSources, NameNoAreaOfTheProgram) {
    // The program's area words: a kit widget that reports under one of them belongs to that part
    // of the program, not to the kit.
    const QStringList words{"automation", "backup",          "directions", "edit_route", "places",
                            "playback",   "player_settings", "reroute",    "routes",     "routing"};
    // The source directory is a string literal set by the build and joined to the path at compile
    // time, so the test needs the source tree at run time.
    QDirIterator it(QStringLiteral(VEPRA_SOURCE_DIR "/packages/ui"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                    QDir::Files, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        // The tests are left out because they may hold the words themselves, as the list above
        // does.
        if (path.contains(QLatin1String("/tests/"))) continue;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QString text = QString::fromUtf8(file.readAll());
        ++files;
        for (const QString& word : words) {
            // Only the word in its own double quotes counts. It may still appear in a comment, in
            // an identifier or inside a longer string.
            EXPECT_FALSE(text.contains(QLatin1Char('"') + word + QLatin1Char('"')))
                << path.toStdString() << ": " << word.toStdString();
        }
    }
    // If the directory were wrong, the loop would find nothing and the test would pass without
    // checking anything. The count rules that out.
    EXPECT_GT(files, 50);
}

}  // namespace
