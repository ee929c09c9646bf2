#pragma once

#include "features/devices/domain/device.h"

#include <QString>

#include <vector>

namespace vepra {

// What a phone was made to report: a route that plays, or a place that is held.
enum class FakeKind { route, place };

// One phone this program made report a simulated position and has not given back yet.
struct MarkedPhone {
    QString deviceId;
    DevicePlatform platform = DevicePlatform::ios;
    FakeKind kind = FakeKind::route;
    bool operator==(const MarkedPhone&) const = default;
};

// The marker in the support folder: `simulating.json`, there only while some phone reports a
// position this program set. A start that finds it knows which phones a crash left faking.
QString fakeLocationMarkerPath(const QString& supportFolder);

// The phones the marker names; none when it is missing or unreadable. Entries that name no
// phone or an unknown platform are skipped.
std::vector<MarkedPhone> readFakeLocationMarker(const QString& path) noexcept;
// Writes the marker whole (atomically), or removes it when no phone is left. Throws
// FileSystemException when it cannot.
void writeFakeLocationMarker(const QString& path, const std::vector<MarkedPhone>& phones);

}  // namespace vepra
