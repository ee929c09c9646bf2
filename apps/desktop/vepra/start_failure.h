#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vepra {

// Whether a failed start speaks Persian: the stored choice when its file can be read (Persian, or
// the system's languages for "system"), else English, since nothing says the user reads Persian.
bool startFailureInPersian(const std::optional<QByteArray>& languageFile, const QStringList& systemLanguages);

// The box's text: what failed, naming the folder, and what to do about it.
QString startFailureMessage(bool persian, const QString& what);

// Shows the message in a box of its own (no window is there to hold it) and calls `closed` once
// the user closed it. Only where a display shows it: on none, `closed` runs at once.
void showStartFailure(bool persian, const QString& what, std::function<void()> closed);

}  // namespace vepra
