#pragma once

#include "features/common/application/provider_container.h"
#include "features/common/data/scheduler.h"
#include "foundation/core/date_time.h"
#include "foundation/net/http_get.h"
#include "foundation/storage/directory_blob_store.h"
#include "foundation/storage/support_folder.h"

#include <QNetworkAccessManager>

namespace vepra {

// The timers every holder of a run uses; tests put a manual scheduler here.
inline const Provider<Scheduler> schedulerProvider{
    QStringLiteral("schedulerProvider"),
    [](ProviderContainer&) -> std::unique_ptr<Scheduler> { return std::make_unique<QtScheduler>(); }};

// The application support folder, asked anew at every store operation; tests put a temporary
// folder here.
inline const Provider<route_core::PathGetter> supportFolderProvider{
    QStringLiteral("supportFolderProvider"),
    [](ProviderContainer&) { return std::make_unique<route_core::PathGetter>(route_core::applicationSupportFolder()); }};

// The wall clock the stores stamp their entries with; tests put a stepping clock here.
inline const Provider<route_core::Clock> clockProvider{
    QStringLiteral("clockProvider"),
    [](ProviderContainer&) { return std::make_unique<route_core::Clock>(route_core::systemClock()); }};

// The one network manager of the run, kept for as long as the container lives.
inline const Provider<QNetworkAccessManager> networkAccessManagerProvider{
    QStringLiteral("networkAccessManagerProvider"),
    [](ProviderContainer&) { return route_core::makeNetworkAccessManager(); }};

// HTTP GET through the run's manager; what the web clients send their requests with.
inline const Provider<route_core::HttpGetFunction> httpGetProvider{
    QStringLiteral("httpGetProvider"), [](ProviderContainer& c) {
        return std::make_unique<route_core::HttpGetFunction>(
            route_core::httpGetThrough(c.read(networkAccessManagerProvider)));
    }};

}  // namespace vepra
