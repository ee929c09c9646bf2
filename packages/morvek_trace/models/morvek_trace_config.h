#pragma once

#include <QString>

namespace morvek_trace {

// How the reporter is set up; the brand layer supplies the key and the service's base URL.
struct MorvekTraceConfig {
    QString apiKey;
    QString apiUrl;  // HTTPS origin, no trailing slash
    QString environment = QStringLiteral("production");
    QString release;
    bool captureUncaughtExceptions = true;
    bool enabled = true;
    bool debug = false;
    int httpTimeoutSeconds = 30;
    int maxBreadcrumbs = 20;
    double sampleRate = 1.0;
    bool enableOfflineStorage = true;
    bool captureSignalCrashes = true;
    bool captureAnr = true;

    bool operator==(const MorvekTraceConfig&) const = default;

    // Shows only the key's first 10 characters, never the whole key.
    QString toString() const;
};

}  // namespace morvek_trace
