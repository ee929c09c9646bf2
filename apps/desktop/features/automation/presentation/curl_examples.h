#pragma once

#include <QString>

namespace vepra {

// The text as one POSIX shell word: single-quoted, each ' written as '\''. Nothing inside
// single quotes is special to the shell, so a pasted command gets exactly this text.
QString shellSingleQuoted(const QString& text);

// The example that plays a route: `curl -X POST localhost:<port>/play -d '<body>'`, the body
// written by a JSON writer and quoted for the shell, since route names come from imported files.
QString playExampleCommand(const QString& routeName, int port);
QString stateExampleCommand(int port);
QString devicesExampleCommand(int port);

}  // namespace vepra
