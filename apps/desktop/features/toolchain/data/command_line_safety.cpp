/*
 * Checks text one UTF-16 unit at a time before it joins a command line: a UDID against a list of
 * allowed characters, a serial and batch arguments against one shared set of forbidden ones.
 */
#include "features/toolchain/data/command_line_safety.h"

namespace vepra {
namespace {

const QString kBatchMeta = QStringLiteral("\"&|<>^%!()`\r\n");

}  // namespace

bool isSafeUdid(const QString& udid) {
    if (udid.isEmpty() || udid.size() > 64) return false;
    for (QChar c : udid) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-';
        if (!ok) return false;
    }
    return true;
}

bool isSafeSerial(const QString& serial) {
    if (serial.isEmpty() || serial.size() > 128) return false;
    for (QChar c : serial) {
        const char16_t u = c.unicode();
        // Leaves 0x21 to 0x7e: blank, control characters, DEL and everything beyond ASCII fail.
        if (u <= 0x20 || u >= 0x7f) return false;
        if (kBatchMeta.contains(c)) return false;
    }
    return true;
}

bool isBatchTarget(const QString& executable) {
    return executable.endsWith(QLatin1String(".cmd"), Qt::CaseInsensitive) ||
           executable.endsWith(QLatin1String(".bat"), Qt::CaseInsensitive);
}

bool hasBatchMetacharacters(const QString& argument) {
    for (QChar c : argument) {
        // A tab counts as a metacharacter here, but a blank (0x20) does not, so "C:\My Files"
        // gives false.
        if (kBatchMeta.contains(c) || c.unicode() < 0x20) return true;
    }
    return false;
}

}  // namespace vepra
