#pragma once

#include "foundation/net/http_get.h"
#include "testing/fake_http_server.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>

#include <memory>

namespace testing_support {

// A manager that sends every request through the fake as its HTTP proxy: an address of any name
// ends on this computer, and whatever would have left it is recorded there.
inline std::unique_ptr<QNetworkAccessManager> networkThroughProxy(const FakeHttpServer& proxy) {
    auto network = foundation::makeNetworkAccessManager();
    network->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));
    return network;
}

}  // namespace testing_support
