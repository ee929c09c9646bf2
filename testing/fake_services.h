#pragma once

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

// Replies in the exact shapes of the outside routing and place services, for FakeHttpServer.
namespace testing_support {

using LatLng = std::pair<double, double>;

// Google's encoded polyline, precision 5.
QString encodePolyline(const std::vector<LatLng>& points);

// OSRM /route/v1: {"code":"Ok","routes":[{"geometry":{"coordinates":[[lng,lat],...],"type":"LineString"},...}],
// "waypoints":[...]}.
QByteArray osrmRoute(const std::vector<LatLng>& line, double distance, double duration);
// OSRM's error form: {"code":"NoRoute","message":"..."}.
QByteArray osrmError(const QString& code, const QString& message);

// GraphHopper /api/1/route with points_encoded=false: {"hints":{},"info":{...},"paths":[{...}]}.
QByteArray graphHopperRoute(const std::vector<LatLng>& line, double distance, double timeMillis);
// GraphHopper's error form: {"message":"...","hints":[{"message":"..."}]}.
QByteArray graphHopperError(const QString& message);

// One Neshan leg: its distance and duration and the polyline of each of its steps.
struct NeshanLeg {
    double distance = 0;
    double duration = 0;
    std::vector<std::vector<LatLng>> steps;
};
// Neshan /v4/direction: {"routes":[{"overview_polyline":{"points":...},"legs":[{"summary":...,"distance":{"value":..,
// "text":..},"duration":{...},"steps":[{"name":..,"polyline":..,"start_location":[lng,lat],...}]}]}]}.
QByteArray neshanRoute(const std::vector<NeshanLeg>& legs);
// Neshan's refusal form: {"status":"ERROR","code":480,"message":"..."}.
QByteArray neshanError(int code, const QString& message);

// One Nominatim jsonv2 result.
struct NominatimPlace {
    QString name;
    QString displayName;
    double lat = 0;
    double lng = 0;
};
QByteArray nominatimResults(const std::vector<NominatimPlace>& places);

// One Photon feature's properties (empty texts are left out).
struct PhotonPlace {
    QString name;
    QString street;
    QString housenumber;
    QString city;
    QString state;
    QString country;
    double lat = 0;
    double lng = 0;
};
// Photon /api/: {"features":[{"geometry":{"coordinates":[lng,lat],"type":"Point"},"type":"Feature",
// "properties":{...}}],"type":"FeatureCollection"}.
QByteArray photonFeatures(const std::vector<PhotonPlace>& places);

}  // namespace testing_support
