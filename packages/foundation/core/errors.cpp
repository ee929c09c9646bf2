/*
 * Builds the text of the error types and turns a caught exception of unknown type into text or a
 * type name. The what() methods cache the result of the virtual toString(), so code that knows
 * only std::exception still sees the full wording. ArgumentError assembles its text around a
 * virtual prefix(), which RangeError replaces, and the static factories turn the offending value
 * into text beforehand. describeException and exceptionTypeName rethrow the held pointer, because
 * that is how C++ recovers what it holds.
 */
#include "foundation/core/errors.h"

#include "foundation/core/number_text.h"

#include <cstdlib>
#include <cstring>
#include <typeinfo>

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

namespace foundation {

// Rebuilds the text on each call and keeps it in what_, so the returned pointer lasts only until
// the next call or the end of the object. Building the text can throw, for example when memory
// runs out, and leaving a noexcept function that way would end the program; hence the fixed
// fallback.
const char* Exception::what() const noexcept {
    try {
        what_ = toString().toStdString();
    } catch (...) {
        return "exception";
    }
    return what_.c_str();
}

// An empty message drops the colon too, leaving just the type name.
QString FormatException::toString() const {
    return message().isEmpty() ? QStringLiteral("FormatException") : QStringLiteral("FormatException: ") + message();
}

QString TimeoutException::toString() const {
    return message().isEmpty() ? QStringLiteral("TimeoutException") : QStringLiteral("TimeoutException: ") + message();
}

// Unlike the two types above, this keeps the prefix and colon even when the message is empty.
QString SocketException::toString() const { return QStringLiteral("SocketException: ") + message(); }

const char* Error::what() const noexcept {
    try {
        what_ = toString().toStdString();
    } catch (...) {
        return "error";
    }
    return what_.c_str();
}

ArgumentError::ArgumentError(QString name, QString message, std::optional<QString> valueText)
    : name_(std::move(name)), message_(std::move(message)), valueText_(std::move(valueText)) {}

// The quotes go in here because toString() prints the value text as it is: name "id", message
// "Bad" and value "a b" give: Invalid argument (id): Bad: "a b".
ArgumentError ArgumentError::withText(QString name, QString message, const QString& value) {
    return ArgumentError(std::move(name), std::move(message), QStringLiteral("\"") + value + QStringLiteral("\""));
}

// Uses numberText, so 2 prints as 2.0 here and as 2 through withInt.
ArgumentError ArgumentError::withNumber(QString name, QString message, double value) {
    return ArgumentError(std::move(name), std::move(message), numberText(value));
}

ArgumentError ArgumentError::withInt(QString name, QString message, long long value) {
    return ArgumentError(std::move(name), std::move(message), QString::number(value));
}

QString ArgumentError::prefix() const {
    return valueText_ ? QStringLiteral("Invalid argument") : QStringLiteral("Invalid argument(s)");
}

// An empty name or message disappears together with its punctuation. The value is tested for
// presence, not for emptiness, so an empty value text still adds the last ": ".
QString ArgumentError::toString() const {
    QString text = prefix();
    if (!name_.isEmpty()) text += QStringLiteral(" (") + name_ + QStringLiteral(")");
    if (!message_.isEmpty()) text += QStringLiteral(": ") + message_;
    if (valueText_) text += QStringLiteral(": ") + *valueText_;
    return text;
}

RangeError RangeError::range(long long value, long long min, long long max, QString name) {
    return RangeError(std::move(name), QStringLiteral("Invalid value: Not in inclusive range %1..%2").arg(min).arg(max),
                      QString::number(value));
}

// Only builds the error; the caller throws it. A length of zero or less gets its own wording,
// since "less than 0" would suggest that some index could fit.
RangeError RangeError::index(long long index, long long length, QString name) {
    if (length <= 0) {
        return RangeError(std::move(name), QStringLiteral("Index out of range: no indices are valid"),
                          QString::number(index));
    }
    return RangeError(std::move(name), QStringLiteral("Index out of range: index should be less than %1").arg(length),
                      QString::number(index));
}

// Both ends are allowed. If min is greater than max, every value throws.
void RangeError::checkValueInInterval(long long value, long long min, long long max, const QString& name) {
    if (value < min || value > max) throw range(value, min, max, name);
}

void RangeError::checkValidIndex(long long index, long long length, const QString& name) {
    // The class name is needed because the parameter `index` hides the factory of the same name.
    if (index < 0 || index >= length) throw RangeError::index(index, length, name);
}

QString RangeError::prefix() const { return QStringLiteral("RangeError"); }

QString StateError::toString() const { return QStringLiteral("Bad state: ") + message_; }

QString describeException(const std::exception_ptr& error) {
    if (!error) return QStringLiteral("unknown error");
    try {
        // Exception and Error derive from std::exception, so their handlers must come first to be
        // reached; they take the QString directly instead of going through what().
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.toString();
    } catch (const Error& e) {
        return e.toString();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QString exceptionTypeName(const std::exception_ptr& error) {
    if (!error) return QStringLiteral("Unknown");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // typeid on a reference to a polymorphic type gives the dynamic type, so a StateError
        // caught as std::exception still yields "StateError".
        return shortTypeName(typeid(e).name());
    } catch (...) {
        return QStringLiteral("Unknown");
    }
}

QString shortTypeName(const char* rawName) {
    QString name;
#if defined(__GNUG__)
    int status = 0;
    // The result is allocated with malloc and belongs to the caller, so it is copied into `name`
    // before the free. On failure the raw name is used.
    char* demangled = abi::__cxa_demangle(rawName, nullptr, nullptr, &status);
    name = QString::fromLatin1(status == 0 && demangled ? demangled : rawName);
    std::free(demangled);
#else
    // MSVC already gives "class foundation::StateError".
    name = QString::fromLatin1(rawName);
    for (const char* word : {"class ", "struct "}) {
        if (name.startsWith(QLatin1String(word))) name = name.mid(static_cast<int>(std::strlen(word)));
    }
#endif
    // Keep the type's own name, without namespaces or template arguments.
    const int templateStart = name.indexOf(QLatin1Char('<'));
    // The template arguments must go before the search for "::", which could otherwise match
    // inside them: "a::Box<b::C>" becomes "a::Box" and then "Box".
    if (templateStart >= 0) name.truncate(templateStart);
    const int scope = name.lastIndexOf(QLatin1String("::"));
    return scope >= 0 ? name.mid(scope + 2) : name;
}

}  // namespace foundation
