#pragma once

#include "ui/l10n/byte_file.h"

#include <QString>

#include <functional>

namespace vepra {

// What a small settings store of the kit sees of one file whose path is asked anew at each use:
// its bytes (none when there is no file) and a whole-file atomic write.
struct FileBytes {
    ui::ReadBytes read;
    ui::WriteBytes write;
};
FileBytes fileBytesAt(std::function<QString()> path);

}  // namespace vepra
