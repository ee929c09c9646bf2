/*
 * Turns the exception and error classes into readable text and supplies the factories and range
 * checks that raise some of them. Each toString() assembles the sentence, and both what()
 * overrides convert it to a std::string held in the object. The two functions at the end work from
 * an exception_ptr, rethrowing it to learn its type, so a catch-all handler can still describe or
 * name what it caught.
 */
#include "route_core/core/errors.h"

#include "route_core/core/number_text.h"

#include <typeinfo>

namespace route_core {

const char* Exception::what() const noexcept {
    try {
        // The text is kept in what_ because the returned pointer must outlive this call. Each call
        // assigns it again, so copy the result rather than holding it across another what() on the
        // same object.
        what_ = toString().toStdString();
    } catch (...) {
        // Building the text can allocate and throw, which would terminate the program inside a
        // noexcept function; a literal needs no memory.
        return "exception";
    }
    return what_.c_str();
}

QString FormatException::toString() const {
    return message().isEmpty() ? QStringLiteral("FormatException") : QStringLiteral("FormatException: ") + message();
}

QString TimeoutException::toString() const {
    return message().isEmpty() ? QStringLiteral("TimeoutException") : QStringLiteral("TimeoutException: ") + message();
}

QString SocketException::toString() const {
    return QStringLiteral("SocketException: ") + message();
}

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

ArgumentError ArgumentError::withText(QString name, QString message, const QString& value) {
    // The quotes keep an empty or blank value visible in the message.
    return ArgumentError(std::move(name), std::move(message), QStringLiteral("\"") + value + QStringLiteral("\""));
}

ArgumentError ArgumentError::withNumber(QString name, QString message, double value) {
    return ArgumentError(std::move(name), std::move(message), numberText(value));
}

ArgumentError ArgumentError::withInt(QString name, QString message, long long value) {
    return ArgumentError(std::move(name), std::move(message), QString::number(value));
}

QString ArgumentError::prefix() const {
    return valueText_ ? QStringLiteral("Invalid argument") : QStringLiteral("Invalid argument(s)");
}

QString ArgumentError::toString() const {
    // Absent parts take their punctuation with them. For example, withInt("zoom", "Too large", 30)
    // reads "Invalid argument (zoom): Too large: 30".
    QString text = prefix();
    if (!name_.isEmpty()) text += QStringLiteral(" (") + name_ + QStringLiteral(")");
    if (!message_.isEmpty()) text += QStringLiteral(": ") + message_;
    if (valueText_) text += QStringLiteral(": ") + *valueText_;
    return text;
}

RangeError RangeError::range(long long value, long long min, long long max, QString name) {
    return RangeError(std::move(name),
                      QStringLiteral("Invalid value: Not in inclusive range %1..%2").arg(min).arg(max),
                      QString::number(value));
}

RangeError RangeError::index(long long index, long long length, QString name) {
    // With no elements there is no upper bound worth quoting, so the message says that no index is
    // valid.
    if (length <= 0) {
        return RangeError(std::move(name),
                          QStringLiteral("Index out of range: no indices are valid"), QString::number(index));
    }
    return RangeError(std::move(name),
                      QStringLiteral("Index out of range: index should be less than %1").arg(length),
                      QString::number(index));
}

void RangeError::checkValueInInterval(long long value, long long min, long long max, const QString& name) {
    // Both ends are allowed here, whereas checkValidIndex excludes its length.
    if (value < min || value > max) throw range(value, min, max, name);
}

void RangeError::checkValidIndex(long long index, long long length, const QString& name) {
    if (index < 0 || index >= length) throw RangeError::index(index, length, name);
}

QString RangeError::prefix() const { return QStringLiteral("RangeError"); }

QString StateError::toString() const { return QStringLiteral("Bad state: ") + message_; }

QString describeException(const std::exception_ptr& error) {
    if (!error) return QStringLiteral("unknown error");
    try {
        // Rethrowing is the only way to reach the object behind an exception_ptr. The project's
        // own bases are caught before std::exception so that their toString() is used directly,
        // without the detour through what().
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
        // Caught by reference, so typeid sees the thrown class and not std::exception.
        QString name = QString::fromLatin1(typeid(e).name());
        // Itanium names look like N10route_core13StateErrorE: keep the last identifier.
        int end = name.size();
        if (name.endsWith(QLatin1Char('E'))) --end;
        int start = end;
        while (start > 0 && !name.at(start - 1).isDigit()) --start;
        // If nothing is left after the last digit, the whole mangled name is returned instead of
        // an empty one.
        return start < end ? name.mid(start, end - start) : name;
    } catch (...) {
        return QStringLiteral("Unknown");
    }
}

}  // namespace route_core
