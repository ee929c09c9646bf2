#pragma once

#include <QString>

namespace vepra {

// Whether pymobiledevice3's failure text says that only its connection to the phone was cut (the
// tunnel went away, the phone closed the channel) rather than that the phone refused: worth one
// new attempt, as the tool's own `--reconnect` deems it.
bool pmd3LostConnection(const QString& failure);

}  // namespace vepra
