#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace foundation {

// Ordinary failures: callers catch these and turn them into a message.
class Exception : public std::exception {
public:
    explicit Exception(QString message) : message_(std::move(message)) {}
    ~Exception() override = default;

    const QString& message() const { return message_; }
    // The text form that messages and logs quote.
    virtual QString toString() const = 0;
    const char* what() const noexcept override;

private:
    QString message_;
    mutable std::string what_;
};

class FormatException : public Exception {
public:
    using Exception::Exception;
    QString toString() const override;
};

class TimeoutException : public Exception {
public:
    using Exception::Exception;
    QString toString() const override;
};

class SocketException : public Exception {
public:
    using Exception::Exception;
    QString toString() const override;
};

// Programming errors: bugs that a boundary reports and turns into a generic failure.
class Error : public std::exception {
public:
    ~Error() override = default;
    virtual QString toString() const = 0;
    const char* what() const noexcept override;

private:
    mutable std::string what_;
};

// "Invalid argument (name): message: value"; the value text is already in its printed form.
class ArgumentError : public Error {
public:
    ArgumentError(QString name, QString message, std::optional<QString> valueText = std::nullopt);
    // A text value prints quoted, as the error texts show it.
    static ArgumentError withText(QString name, QString message, const QString& value);
    static ArgumentError withNumber(QString name, QString message, double value);
    static ArgumentError withInt(QString name, QString message, long long value);

    const QString& name() const { return name_; }
    const QString& message() const { return message_; }
    const std::optional<QString>& valueText() const { return valueText_; }
    QString toString() const override;

protected:
    virtual QString prefix() const;

private:
    QString name_;
    QString message_;
    std::optional<QString> valueText_;
};

// "RangeError (name): Invalid value: Not in inclusive range a..b: v" and its index form.
class RangeError : public ArgumentError {
public:
    using ArgumentError::ArgumentError;
    static RangeError range(long long value, long long min, long long max, QString name);
    static RangeError index(long long index, long long length, QString name = QStringLiteral("index"));
    // Throws when `value` lies outside [min, max].
    static void checkValueInInterval(long long value, long long min, long long max, const QString& name);
    static void checkValidIndex(long long index, long long length, const QString& name = QStringLiteral("index"));

protected:
    QString prefix() const override;
};

// "Bad state: message".
class StateError : public Error {
public:
    explicit StateError(QString message) : message_(std::move(message)) {}
    const QString& message() const { return message_; }
    QString toString() const override;

private:
    QString message_;
};

// The text form of whatever was thrown, for messages and reports.
QString describeException(const std::exception_ptr& error);
// The type name the reporter tags an error with.
QString exceptionTypeName(const std::exception_ptr& error);
// A compiler's type name reduced to the type's own name: foundation::StateError -> StateError.
QString shortTypeName(const char* rawName);

}  // namespace foundation
