/*
 * Joins the message and both lists into one line, leaving out the label of a list that is empty.
 */
#include "route_core/parse/route_parse_exception.h"

namespace route_core {

QString RouteParseException::toString() const {
    QString text = QStringLiteral("RouteParseException: ") + message();
    if (!found_.isEmpty()) text += QStringLiteral(". Found: ") + found_.join(QStringLiteral(", "));
    if (!expected_.isEmpty()) text += QStringLiteral(". Looked for: ") + expected_.join(QStringLiteral(", "));
    return text;
}

}  // namespace route_core
