#pragma once

#include <QString>
#include <QStringList>

namespace vepra {

// An iPhone UDID as the tools print it: letters, digits and "-", at most 64 characters.
bool isSafeUdid(const QString& udid);

// An adb serial: printable ASCII without blanks or command-interpreter characters, at most 128
// characters; network serials such as 192.168.1.5:5555 and adb-X._adb-tls-connect._tcp pass.
bool isSafeSerial(const QString& serial);

// Whether Windows would hand the program's arguments to cmd.exe, which parses them again.
bool isBatchTarget(const QString& executable);

// Whether a text holds a character that cmd.exe gives a meaning even inside quotes.
bool hasBatchMetacharacters(const QString& argument);

}  // namespace vepra
