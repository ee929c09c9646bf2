/*
 * Checks a labelled combo box whose value belongs to its owner: the owner passes items and a value
 * in, and the field sends out a signal only when the user picks. One field goes through the whole
 * test, so each step starts from the state the last one left, and the signal count adds up across
 * them.
 */
#include "shell/frame/picker_field.h"

#include "ui/widgets/section_label.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace vepra {
namespace {

// Each entry pairs the value that is matched and emitted with the text the user reads.
std::vector<PickerItem> phones() {
    return {{QStringLiteral("udid-1"), QStringLiteral("Ana's iPhone · USB")},
            {QStringLiteral("R58N123"), QStringLiteral("Galaxy A52 · adb")}};
}

TEST(PickerField, ShowsTheGivenValueAndEmitsOnlyTheUsersChoice) {
    PickerField field;
    field.setLabel(QStringLiteral("Device"));
    field.setEmptyText(QStringLiteral("No devices. Open Devices to connect one."));
    field.show();
    QSignalSpy picked(&field, &PickerField::picked);

    // No entries: the label and the empty text only.
    EXPECT_TRUE(field.showsEmptyText());
    EXPECT_TRUE(field.emptyLabel()->isVisible());
    EXPECT_FALSE(field.comboBox()->isVisible());
    EXPECT_EQ(field.labelWidget()->label(), "Device");

    struct Case {
        std::optional<QVariant> value;
        int shown;
    };
    // The value is matched by id: R58N123 is the second entry, so index 1 shows. No value, or an
    // id that is not in the list, gives -1, and the box stays visible with nothing selected.
    const Case cases[] = {{QStringLiteral("R58N123"), 1},
                          {QStringLiteral("udid-1"), 0},
                          {std::nullopt, -1},
                          {QStringLiteral("gone"), -1}};
    for (const Case& c : cases) {
        field.setItems(phones(), c.value);
        EXPECT_EQ(field.comboBox()->currentIndex(), c.shown);
        EXPECT_FALSE(field.emptyLabel()->isVisible());
        EXPECT_TRUE(field.comboBox()->isVisible());
    }
    EXPECT_EQ(picked.count(), 0) << "filling and showing a value is no choice";

    field.setItems(phones(), QStringLiteral("udid-1"));
    field.comboBox()->setFocus();
    // Down moves from index 0 to 1 as a user would, which must emit once with the id of the new
    // entry, not its text.
    QTest::keyClick(field.comboBox(), Qt::Key_Down);
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked[0][0].toString(), "R58N123");
    // The field shows what its owner says, not what was clicked, once the owner answers.
    field.setItems(phones(), QStringLiteral("udid-1"));
    EXPECT_EQ(field.comboBox()->currentIndex(), 0);

    // Not pickable: disabled, still showing the value, and silent.
    field.setPickable(false);
    EXPECT_FALSE(field.comboBox()->isEnabled());
    EXPECT_EQ(field.comboBox()->currentText(), "Ana's iPhone · USB");
    // A disabled box gets no keys or clicks, so the signal is sent by hand. The count stays at 1
    // only if the field itself drops it.
    emit field.comboBox()->activated(1);
    EXPECT_EQ(picked.count(), 1);

    // Taking away the last entries brings the empty text back, even while the field is not
    // pickable.
    field.setItems({}, std::nullopt);
    EXPECT_TRUE(field.emptyLabel()->isVisible());
}

}  // namespace
}  // namespace vepra
