// The connected-phones model under Qt's own model checks, through every kind of change a new
// list brings, with what a view reads of each row.
#include "features/devices/presentation/devices_page.h"

#include <QAbstractItemModelTester>
#include <gtest/gtest.h>

#include <vector>

namespace vepra {
namespace {

// Builds a ready phone whose connection follows from its platform: "USB" for iOS and "adb" for
// Android. The inUse flag keeps its default, so a test that wants another state copies the row and
// changes the copy.
DeviceListRow row(const char* id, const char* name, DevicePlatform platform, const char* os) {
    DeviceListRow r;
    r.device.id = QString::fromLatin1(id);
    r.device.name = QString::fromLatin1(name);
    r.device.platform = platform;
    r.device.osVersion = QString::fromLatin1(os);
    r.device.connection = platform == DevicePlatform::ios ? QStringLiteral("USB") : QStringLiteral("adb");
    r.device.state = DeviceState::ready;
    return r;
}

TEST(DeviceListModel, PassesQtsModelChecksThroughInsertsRemovalsMovesAndChanges) {
    DeviceListModel model;
    // The tester listens to the model's signals, so it has to exist before the first setRows. In
    // Fatal mode a broken model rule ends the whole run at once.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const auto ana = row("00008110-001A", "Ana's iPhone", DevicePlatform::ios, "17.4");
    const auto pixel = row("R58N123", "Pixel 8", DevicePlatform::android, "14");
    const auto old = row("00008020-0002", "Old iPhone", DevicePlatform::ios, "16.7");
    DeviceListRow pixelInUse = pixel;
    pixelInUse.inUse = true;
    DeviceListRow anaLocked = ana;
    anaLocked.device.state = DeviceState::locked;
    // In turn: first row, append, insert in the middle, remove from the middle, swap, change both
    // rows in place, remove the first, empty the list, fill it with two at once.
    const std::vector<std::vector<DeviceListRow>> steps{
        {ana},       {ana, pixel}, {ana, old, pixel}, {ana, pixel}, {pixel, ana}, {pixelInUse, anaLocked},
        {anaLocked}, {},           {old, ana},
    };
    for (const auto& step : steps) {
        model.setRows(step);
        // Stops here on a wrong count, because the loop below uses the model's row number as an
        // index into step.
        ASSERT_EQ(model.rowCount(), static_cast<int>(step.size()));
        for (int i = 0; i < model.rowCount(); ++i) {
            const Device& d = step[static_cast<std::size_t>(i)].device;
            EXPECT_EQ(model.data(model.index(i), Qt::DisplayRole).toString(), d.name);
            EXPECT_EQ(model.data(model.index(i), Qt::AccessibleDescriptionRole).toString(), d.subtitle());
            EXPECT_EQ(model.at(i), step[static_cast<std::size_t>(i)]);
        }
    }
}

}  // namespace
}  // namespace vepra
