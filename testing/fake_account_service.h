#pragma once

#include "testing/fake_http_server.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace testing_support {

// The maker's account service on 127.0.0.1: anonymous users, e-mail accounts, refresh tokens
// that rotate, access tokens, /v1/me and /v1/methods, with the service's request and answer
// shapes. Tests may put any answer in front of a path.
class FakeAccountService {
public:
    using Json = nlohmann::ordered_json;

    explicit FakeAccountService(QByteArray apiKey = "mvk_test" + QByteArray(48, 'a'));

    QString baseUrl() const;
    FakeHttpServer& server() { return server_; }
    const std::vector<RecordedRequest>& requests() const { return server_.requests(); }
    // The requests to one path, in order.
    std::vector<RecordedRequest> requestsTo(const QString& path) const;
    // The JSON body of a recorded request.
    static Json bodyOf(const RecordedRequest& request);

    // An e-mail account that exists before the test.
    QString addAccount(const QString& email, const QString& password, bool emailVerified = true);
    void setExpiresIn(Json seconds) { expiresIn_ = std::move(seconds); }
    void setMethods(Json methods) { methods_ = std::move(methods); }
    // Answers this path with the reply (once, or every time), before the service logic.
    void override(const QString& path, FakeReply reply, bool once = true);
    // Answers to the path wait this long before their headers.
    void delay(const QString& path, std::chrono::milliseconds wait) { delays_[path] = wait; }
    // Answers to the path wait until the gate opens (none: they no longer wait).
    void hold(const QString& path, std::shared_ptr<Gate> gate) { holds_[path] = std::move(gate); }

    bool isRevoked(const QString& refreshToken) const { return revoked_.count(refreshToken) > 0; }
    bool isLive(const QString& refreshToken) const { return refreshTokens_.count(refreshToken) > 0; }
    // Ends every session of the user at the service.
    void revokeAllOf(const QString& userId);
    std::optional<QString> userOfAccess(const QString& accessToken) const;
    int userCount() const { return static_cast<int>(users_.size()); }

private:
    struct User {
        QString id;
        bool anonymous = true;
        bool emailVerified = false;
        std::optional<QString> email;
        std::optional<QString> password;
        QString createdAt;
    };

    FakeReply handle(const RecordedRequest& request);
    FakeReply session(const QString& userId);
    FakeReply userReply(const User& user) const;
    User* bearerUser(const RecordedRequest& request);

    FakeHttpServer server_;
    QByteArray apiKey_;
    Json expiresIn_ = 3600;
    Json methods_;
    std::map<QString, User> users_;
    std::map<QString, QString> refreshTokens_;  // token -> user id
    std::map<QString, QString> accessTokens_;   // token -> user id
    std::set<QString> revoked_;
    std::map<QString, std::vector<std::pair<FakeReply, bool>>> overrides_;
    std::map<QString, std::chrono::milliseconds> delays_;
    std::map<QString, std::shared_ptr<Gate>> holds_;
    int counter_ = 0;
};

}  // namespace testing_support
