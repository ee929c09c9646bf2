#pragma once

#include <QString>

namespace vepra {

// What the tools are handed to read (the timed track of a play) lies in folders of the system's
// temporary folder named "vepra_<process id>_" and a random part, so that what a process left
// behind is known by its name.
QString toolTemporaryTemplate();

// Removes the tool folders of this process. Returns how many went.
int removeOwnToolTemporaries();
// Removes those of processes that no longer run (and this one's: a new process has none yet,
// so any with its id are an ended process's that had the same id). Returns how many went.
int removeLeftToolTemporaries();

}  // namespace vepra
