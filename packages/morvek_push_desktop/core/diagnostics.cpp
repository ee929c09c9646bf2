/*
 * Counts failures by code and by reason, and turns exceptions into the short reason words used as
 * keys. The stored counters are read on the first count, snapshot or acknowledge, and every change
 * is written back through the store. A request takes a snapshot cut to size, and acknowledge later
 * subtracts just that snapshot, so failures counted while the request was under way stay for the
 * next one.
 */
#include "morvek_push_desktop/core/diagnostics.h"

#include "foundation/core/errors.h"
#include "morvek_push_desktop/broker/failures.h"
#include "morvek_push_desktop/core/store.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <new>

namespace morvek_push {
namespace {

std::optional<QString> joined(const std::map<std::string, int>& entries) {
    if (entries.empty()) return std::nullopt;
    QString text;
    for (const auto& [key, value] : entries) {
        if (!text.isEmpty()) text += QLatin1Char(' ');
        text += QString::fromStdString(key) + QLatin1Char('=') + QString::number(value);
    }
    return text;
}

// Reads one counter map leniently: a missing or non-object value gives an empty map, and entries
// that are not numbers are skipped.
std::map<std::string, int> loadMap(const Json& object, const char* key) {
    std::map<std::string, int> out;
    auto it = object.find(key);
    if (it == object.end() || !it->is_object()) return out;
    for (const auto& [name, value] : it->items()) {
        if (!value.is_number()) continue;
        const double number = value.get<double>();
        // Written as a negated test so that NaN is dropped along with zero and negative numbers.
        if (!(number > 0)) continue;
        const double whole = std::trunc(number);
        // Clamping before the cast keeps the value inside the int range. 0.5 truncates to 0 and
        // becomes 1, while 12000.7 becomes 9999.
        out[name] = static_cast<int>(std::clamp(whole, 1.0, static_cast<double>(SdkDiagnostics::maxValue)));
    }
    return out;
}

Json toJson(const std::map<std::string, int>& entries) {
    Json out = Json::object();
    for (const auto& [key, value] : entries) out[key] = value;
    return out;
}

// Takes away only what was sent: 5 counted and 3 sent leaves 2, while 3 and 3 removes the key. A
// key no longer present counts as 0, so no entry ever drops below 1.
void subtract(std::map<std::string, int>& current, const std::map<std::string, int>& sent) {
    for (const auto& [key, value] : sent) {
        const int left = (current.count(key) ? current[key] : 0) - value;
        if (left < 1) {
            current.erase(key);
        } else {
            current[key] = left;
        }
    }
}

}  // namespace

std::optional<QString> DiagnosticsSnapshot::headerValue() const { return joined(codes); }
std::optional<QString> DiagnosticsSnapshot::reasonsValue() const { return joined(reasons); }

SdkDiagnostics::SdkDiagnostics(std::shared_ptr<DesktopPushStore> store) : store_(std::move(store)) {}

void SdkDiagnostics::load() {
    if (loaded_) return;
    // Set before the read, so stored data of the wrong shape throws on one call only. Later calls
    // go on with empty maps, and the next save replaces the stored value.
    loaded_ = true;
    if (!store_) return;
    const std::optional<Json> stored = store_->get("diagnostics");
    if (!stored) return;
    if (!stored->is_object()) throw foundation::FormatException(QStringLiteral("Stored diagnostics are not an object"));
    codes_ = loadMap(*stored, "codes");
    reasons_ = loadMap(*stored, "reasons");
}

void SdkDiagnostics::save() {
    if (!store_) return;
    // With nothing left to report the key is removed instead of storing two empty objects.
    if (codes_.empty() && reasons_.empty()) {
        store_->set("diagnostics", std::nullopt);
        return;
    }
    Json value = Json::object();
    value["codes"] = toJson(codes_);
    value["reasons"] = toJson(reasons_);
    store_->set("diagnostics", std::move(value));
}

void SdkDiagnostics::count(int code, const QString& reason, std::optional<int> port) noexcept {
    try {
        load();
        const std::string codeKey = std::to_string(code);
        // Once 16 codes are held, a new code is dropped together with its reason; codes already
        // present keep counting.
        if (!codes_.count(codeKey) && codes_.size() >= static_cast<size_t>(maxKeys)) return;
        // The index operator creates a missing entry as 0, so a first failure gives 1. The count
        // stays at 9999 once it gets there.
        codes_[codeKey] = std::min(codes_[codeKey] + 1, maxValue);

        // Accepts a four-digit code, a lower-case reason of at most 20 characters, then an
        // optional port and an optional network kind. Code 1004, reason "timeout" and port 443
        // give "1004:timeout.443". A reason that does not match is left out, but its code has
        // already been counted. Spaces and equals signs cannot pass, which matters because
        // joined() uses both as separators.
        static const QRegularExpression pattern(
            QStringLiteral("^\\d{4}:[a-z][a-z0-9_]{0,19}(\\.\\d{1,5})?(\\.(wifi|cellular|ethernet|vpn|none|other))?$"));
        QString reasonKey = QString::fromStdString(codeKey) + QLatin1Char(':') + reason;
        if (port) reasonKey += QLatin1Char('.') + QString::number(*port);
        const std::string key = reasonKey.toStdString();
        if (pattern.match(reasonKey).hasMatch() &&
            (reasons_.count(key) || reasons_.size() < static_cast<size_t>(maxKeys))) {
            reasons_[key] = std::min(reasons_[key] + 1, maxValue);
        }
        save();
    } catch (...) {
    }
}

std::optional<DiagnosticsSnapshot> SdkDiagnostics::snapshot() {
    load();
    if (codes_.empty() && reasons_.empty()) return std::nullopt;
    DiagnosticsSnapshot snap;
    for (const auto& [key, value] : codes_) {
        if (snap.codes.size() >= static_cast<size_t>(maxKeys)) break;
        snap.codes[key] = value;
    }
    // Tracks the length that reasonsValue() will produce: key, equals sign and digits, plus a
    // space before all but the first entry. "1400:timeout" with value 12 takes 15 characters as
    // the first entry and 16 as a later one.
    int length = 0;
    for (const auto& [key, value] : reasons_) {
        if (snap.reasons.size() >= static_cast<size_t>(maxKeys)) break;
        const int entry =
            static_cast<int>(key.size() + 1 + std::to_string(value).size()) + (snap.reasons.empty() ? 0 : 1);
        // Stops at the first entry that does not fit. The remaining keys, in sorted order, stay
        // counted and can go out after an acknowledge has made room.
        if (length + entry > maxReasonsLength) break;
        length += entry;
        snap.reasons[key] = value;
    }
    return snap;
}

void SdkDiagnostics::acknowledge(const DiagnosticsSnapshot& sent) noexcept {
    try {
        load();
        subtract(codes_, sent.codes);
        subtract(reasons_, sent.reasons);
        save();
    } catch (...) {
    }
}

// Rethrows the failure to sort it by type. The first matching handler wins, so a handler for a
// derived type has to stand before one for its base.
QString SdkDiagnostics::reasonOf(const std::exception_ptr& failure) {
    if (!failure) return QStringLiteral("other");
    try {
        std::rethrow_exception(failure);
    } catch (const foundation::TimeoutException&) {
        return QStringLiteral("timeout");
    } catch (const TlsException& e) {
        if (!e.handshake()) return QStringLiteral("tls");
        return e.message().contains(QLatin1String("CERTIFICATE_VERIFY_FAILED")) ? QStringLiteral("cert")
                                                                                : QStringLiteral("tls_handshake");
    } catch (const foundation::SocketException& e) {
        std::optional<int> os;
        if (auto* withCode = dynamic_cast<const PushSocketException*>(&e)) os = withCode->osError();
        if (os) {
            // Numbers with the same outcome share one reason, such as 10053 and 10054 for "reset".
            // A number not listed falls through to the text check below.
            switch (*os) {
                case 10050:
                case 10051:
                case 10065: return QStringLiteral("noroute");
                case 10053:
                case 10054: return QStringLiteral("reset");
                case 10060: return QStringLiteral("timeout");
                case 10061: return QStringLiteral("refused");
                case 11001:
                case 11002:
                case 11004: return QStringLiteral("dns");
                default: break;
            }
        }
        if (e.toString().contains(QLatin1String("Failed host lookup"))) return QStringLiteral("dns");
        return QStringLiteral("socket");
    } catch (const foundation::FormatException&) {
        return QStringLiteral("parse");
    } catch (const foundation::StateError&) {
        return QStringLiteral("state");
    } catch (const foundation::ArgumentError&) {
        return QStringLiteral("arg");
    } catch (const std::bad_alloc&) {
        return QStringLiteral("oom");
    } catch (...) {
        return QStringLiteral("other");
    }
}

}  // namespace morvek_push
