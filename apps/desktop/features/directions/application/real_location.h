#pragma once

#include "features/common/application/notifier.h"
#include "features/common/application/provider_container.h"
#include "features/places/data/geo_api.h"
#include "route_core/model/geo_point.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace vepra {

// The computer's own position as the screens watch it: none until the first read answers, and
// none when the system cannot give one. The first read starts when a screen first asks.
class RealLocation : public Notifier {
public:
    explicit RealLocation(GeoApi& geo, QObject* parent = nullptr);

    const std::optional<route_core::GeoPoint>& value() const { return value_; }
    bool loaded() const { return loaded_; }
    // Starts the first read unless one ran already.
    void watch();
    // Drops the known position and asks the system again; the answer of an older read is dropped.
    QCoro::Task<std::optional<route_core::GeoPoint>> refresh();

private:
    QCoro::Task<std::optional<route_core::GeoPoint>> read();

    GeoApi& geo_;
    std::optional<route_core::GeoPoint> value_;
    bool loaded_ = false;
    bool started_ = false;
    int generation_ = 0;
};

std::unique_ptr<RealLocation> makeRealLocation(ProviderContainer& c);
inline const Provider<RealLocation> realLocationProvider{QStringLiteral("realLocationProvider"), makeRealLocation};

}  // namespace vepra
