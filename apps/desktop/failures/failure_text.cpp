/*
 * Joins the failure rows of the separate areas into one list, built on the first call and kept
 * afterwards.
 */
#include "failures/failure_text.h"

#include "failures/control_failures.h"
#include "failures/exception_failures.h"
#include "failures/phone_failures.h"
#include "failures/place_failures.h"
#include "failures/playback_failures.h"
#include "failures/route_file_failures.h"
#include "failures/toolchain_failures.h"

namespace vepra::failures {

QString productName() { return QStringLiteral("Vepra"); }

const std::vector<FailureText>& failureTexts() {
    static const std::vector<FailureText> all = [] {
        std::vector<FailureText> texts;
        // Rows are copied in this order, which settles the row tried first when a message fits
        // several; the exception rows come last.
        for (const auto* area :
             {&playbackFailureTexts(), &phoneFailureTexts(), &placeFailureTexts(), &controlFailureTexts(),
              &toolchainFailureTexts(), &routeFileFailureTexts(), &exceptionFailureTexts()}) {
            texts.insert(texts.end(), area->begin(), area->end());
        }
        return texts;
    }();
    return all;
}

}  // namespace vepra::failures
