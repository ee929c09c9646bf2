/*
 * Gives the editing screen tests a common start: options that run the app in English, and lookups
 * that fetch the routes page and a visible dialog from the running app. A test that passes a store
 * pointer finds it filled once the container has built the route repository, and null before that.
 * Repository and test then share one store object, so setting its failure flag later makes the
 * writes of an already running app fail.
 */
#pragma once

#include "features/common/application/common_providers.h"
#include "features/routes/application/routes_providers.h"
#include "features/routes/presentation/routes_page.h"
#include "foundation/storage/directory_blob_store.h"
#include "shell/frame/desktop_shell.h"
#include "testing/app/app_harness.h"
#include "testing/failing_blob_store.h"
#include "testing/run_task.h"

#include <QApplication>

#include <memory>

namespace vepra::editing_test {

// An English run; with `store`, the library's writes go through a store the test can make fail.
inline testing_support::AppHarness::Options english(
    std::shared_ptr<testing_support::FailingBlobStore>* store = nullptr) {
    testing_support::AppHarness::Options o;
    o.languageFile = QByteArray(R"({"language":"en"})");
    if (store) {
        // Holds the address of the caller's pointer, so that variable must still exist when the
        // repository is built.
        o.configure = [store](ProviderContainer& c) {
            c.override(routeRepositoryProvider, [store](ProviderContainer& made) {
                *store = std::make_shared<testing_support::FailingBlobStore>(
                    std::make_shared<foundation::DirectoryBlobStore>(
                        foundation::under(made.read(supportFolderProvider), QStringLiteral("routes"))));
                return std::make_unique<route_core::RouteRepository>(*store, foundation::systemClock());
            });
        };
    }
    return o;
}

inline RoutesPage& page(testing_support::AppHarness& h) { return *qobject_cast<RoutesPage*>(h.shell().currentPage()); }

// The shown dialog of that kind, waited for.
template <class D>
D* modal() {
    D* found = nullptr;
    // If no such dialog shows up before the wait ends, the result is null, so callers check it.
    testing_support::waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<D*>(w); d && d->isVisible()) found = d;
        }
        return found != nullptr;
    });
    return found;
}

}  // namespace vepra::editing_test
