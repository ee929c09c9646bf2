#pragma once

#include "features/common/application/provider_container.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace vepra {

// The file picker's save dialog: asks where to save, under a suggested name, and writes the
// bytes there. The application puts its Qt file dialog here; tests put a fake.
class SaveBytesDialog {
public:
    virtual ~SaveBytesDialog() = default;
    // The chosen location once the bytes are written, or none when the user cancelled.
    virtual QCoro::Task<std::optional<QString>> saveBytes(QByteArray bytes, QString suggestedName) = 0;
};

// Until the application binds its file dialog, every save fails with StateError.
class NoSaveBytesDialog final : public SaveBytesDialog {
public:
    QCoro::Task<std::optional<QString>> saveBytes(QByteArray bytes, QString suggestedName) override;
};

std::unique_ptr<SaveBytesDialog> makeSaveBytesDialog(ProviderContainer& c);

// Has no dialog of its own: the application binds its file dialog with an override.
inline const Provider<SaveBytesDialog> saveBytesDialogProvider{QStringLiteral("saveBytesDialogProvider"),
                                                               makeSaveBytesDialog};

}  // namespace vepra
