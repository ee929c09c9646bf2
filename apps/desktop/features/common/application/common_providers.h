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
inline const Provider<foundation::PathGetter> supportFolderProvider{
    QStringLiteral("supportFolderProvider"), [](ProviderContainer&) {
        return std::make_unique<foundation::PathGetter>(foundation::applicationSupportFolder());
    }};

// The wall clock the stores stamp their entries with; tests put a stepping clock here.
inline const Provider<foundation::Clock> clockProvider{
    QStringLiteral("clockProvider"),
    [](ProviderContainer&) { return std::make_unique<foundation::Clock>(foundation::systemClock()); }};

// The one network manager of the run, kept for as long as the container lives.
inline const Provider<QNetworkAccessManager> networkAccessManagerProvider{
    QStringLiteral("networkAccessManagerProvider"),
    [](ProviderContainer&) { return foundation::makeNetworkAccessManager(); }};

// HTTP GET through the run's manager; what the web clients send their requests with.
inline const Provider<foundation::HttpGetFunction> httpGetProvider{
    QStringLiteral("httpGetProvider"), [](ProviderContainer& c) {
        return std::make_unique<foundation::HttpGetFunction>(
            foundation::httpGetThrough(c.read(networkAccessManagerProvider)));
    }};

}  // namespace vepra
