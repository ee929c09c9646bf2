/*
 * Writes the busy-port message and holds the row that recognises it, so the two wordings must
 * change together.
 */
#include "failures/control_failures.h"

namespace vepra::failures {

QString portBusy(int port, const QString& why) {
    return QStringLiteral("Port ") + QString::number(port) + QStringLiteral(" is busy: ") + why;
}

const std::vector<FailureText>& controlFailureTexts() {
    // portBusy(8080, "in use") gives the groups "8080" and "in use"; dotAll lets the reason span
    // lines.
    static const std::vector<FailureText> texts = {
        patternText(QStringLiteral("Port (\\d+) is busy: (.*)"), true, QStringLiteral("Port %1 is busy: %2"),
                    QStringLiteral("درگاه %1 اشغال است: %2")),
    };
    return texts;
}

}  // namespace vepra::failures
