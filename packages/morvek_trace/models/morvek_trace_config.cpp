/*
 * Renders the trace configuration as a single line of text, with the key cut short and only some
 * of the other settings included.
 */
#include "morvek_trace/models/morvek_trace_config.h"

#include "foundation/core/number_text.h"

namespace morvek_trace {

QString MorvekTraceConfig::toString() const {
    return QStringLiteral("MorvekTraceConfig(apiKey: ") + apiKey.left(10) + QStringLiteral("..., environment: ") +
           environment + QStringLiteral(", enabled: ") + (enabled ? QStringLiteral("true") : QStringLiteral("false")) +
           QStringLiteral(", sampleRate: ") + foundation::numberText(sampleRate) + QStringLiteral(")");
}

}  // namespace morvek_trace
