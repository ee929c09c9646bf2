#pragma once

#include "features/common/application/provider_container.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace vepra {

// A file the user picked, read whole.
struct PickedFile {
    QString name;  // the file's name without its folder
    QByteArray bytes;
    bool operator==(const PickedFile&) const = default;
};

// What the file is for: the dialog offers those files first, and every file beside.
enum class FileKind { route, backup };

// The file picker's open dialog: one file, read whole. The application puts its Qt file dialog
// here; tests put a fake.
class OpenBytesDialog {
public:
    virtual ~OpenBytesDialog() = default;
    // None when the user cancelled; a file that cannot be read throws.
    virtual QCoro::Task<std::optional<PickedFile>> openBytes(FileKind kind) = 0;
};

std::unique_ptr<OpenBytesDialog> makeOpenBytesDialog(ProviderContainer& c);

// Has no dialog of its own: the application binds its file dialog with an override.
inline const Provider<OpenBytesDialog> openBytesDialogProvider{QStringLiteral("openBytesDialogProvider"),
                                                               makeOpenBytesDialog};

}  // namespace vepra
