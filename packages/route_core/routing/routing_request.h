#pragma once

#include "foundation/net/http_get.h"
#include "route_core/foundation_names.h"
#include "route_core/routing/routing_provider.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

namespace route_core {

// Refuses fewer than two stops, or more than the service takes, before anything is asked.
void checkStopCount(size_t count, size_t maxPoints, const QString& tooManyStopsText);

// One GET to a routing service. Timeouts, lost connections and unreadable bodies become
// RoutingExceptions naming the service; the response itself comes back whatever its status.
QCoro::Task<HttpResponse> askRoutingService(HttpGetFunction get, QUrl url, HttpGetOptions options, QString service,
                                            QString badReplyText);

}  // namespace route_core
