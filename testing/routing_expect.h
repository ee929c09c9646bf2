/*
 * Checks the failure path of a routing request by running its task to the end inside a try block.
 * A returned route or another standard exception is reported as a test failure without ending the
 * test.
 */
#pragma once

#include "route_core/routing/routing_provider.h"
#include "testing/qt_printers.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

#include <functional>

namespace testing_support {

// Runs a routing request and checks that it failed with exactly this message and failure.
inline void expectRoutingFailure(const std::function<QCoro::Task<route_core::RoutingResult>()>& start,
                                 const QString& message, route_core::RoutingFailure failure) {
    try {
        // start() is called inside the try, so an exception thrown while making the task is
        // checked too.
        runTask(start());
        ADD_FAILURE() << "expected the failure \"" << message.toStdString() << "\", got a route";
    } catch (const route_core::RoutingException& e) {
        EXPECT_EQ(e.message(), message);
        // Comparing names instead of enum values makes a mismatch readable.
        EXPECT_EQ(route_core::routingFailureName(e.failure()), route_core::routingFailureName(failure))
            << e.message().toStdString();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "expected a RoutingException, got " << e.what();
    }
}

}  // namespace testing_support
