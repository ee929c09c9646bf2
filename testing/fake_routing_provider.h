#pragma once

#include "route_core/routing/routing_provider.h"
#include "testing/gate.h"

#include <QPointer>

#include <deque>
#include <exception>
#include <variant>
#include <vector>

namespace testing_support {

// A routing provider that records each request and answers from a queue (the last answer
// repeats); an answer may also be a failure to throw.
class FakeRoutingProvider : public route_core::RoutingProvider {
public:
    struct Request {
        std::vector<route_core::GeoPoint> points;
        route_core::TravelMode mode;
    };
    using Answer = std::variant<route_core::RoutingResult, route_core::RoutingException>;

    void answer(Answer a) { answers_ = {std::move(a)}; }
    void answerInTurn(std::vector<Answer> as) { answers_.assign(as.begin(), as.end()); }
    // A result whose line is exactly these points.
    static route_core::RoutingResult road(std::vector<route_core::GeoPoint> points, double distance = 1000,
                                          std::chrono::milliseconds duration = std::chrono::seconds(60)) {
        return route_core::RoutingResult{distance, duration, std::move(points)};
    }

    QCoro::Task<route_core::RoutingResult> route(std::vector<route_core::GeoPoint> points,
                                                 route_core::TravelMode mode) override {
        requests.push_back({points, mode});
        if (gate) co_await gate->wait();
        if (answers_.empty()) throw route_core::RoutingException("no answer set", route_core::RoutingFailure::other);
        Answer a = answers_.front();
        if (answers_.size() > 1) answers_.pop_front();
        if (auto* failure = std::get_if<route_core::RoutingException>(&a)) throw *failure;
        co_return std::get<route_core::RoutingResult>(a);
    }

    std::vector<Request> requests;
    // While set and closed, every answer waits for it to open.
    QPointer<Gate> gate;

private:
    std::deque<Answer> answers_;
};

}  // namespace testing_support
