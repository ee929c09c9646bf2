#pragma once

#include <QString>

#include <vector>

namespace vepra::failures {

// How the translation finds a failure in a message.
enum class Match {
    exact,    // the whole message
    pattern,  // a regular expression over the whole message
};

// One failure text as the lower layers write it, with what a screen shows for it.
//   exact: `match` is the whole message; `english` the clearer text shown in English instead, or
//   empty for the message itself.
//   pattern: `match` is a regular expression anchored at both ends, "%app" standing for the
//   product name in English; `english` and `persian` hold %1 and %2 for its groups and %app for
//   the product name in the active language. `dotAll`: the dot also matches line breaks, so a
//   group can take tool output of several lines.
struct FailureText {
    Match kind;
    QString match;
    QString english;
    QString persian;
    bool dotAll = false;
};

inline FailureText exactText(QString message, QString persian, QString english = {}) {
    return {Match::exact, std::move(message), std::move(english), std::move(persian)};
}

inline FailureText patternText(QString pattern, bool dotAll, QString english, QString persian) {
    return {Match::pattern, std::move(pattern), std::move(english), std::move(persian), dotAll};
}

// The product name the lower layers write into their messages, whatever the language.
QString productName();

// Every area's failure texts, in the order the translation tries them.
const std::vector<FailureText>& failureTexts();

}  // namespace vepra::failures
