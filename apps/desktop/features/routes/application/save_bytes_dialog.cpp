#include "features/routes/application/save_bytes_dialog.h"

#include "foundation/core/errors.h"

namespace vepra {

std::unique_ptr<SaveBytesDialog> makeSaveBytesDialog(ProviderContainer&) {
    throw route_core::StateError(QStringLiteral("No save dialog is set up in this run"));
}

}  // namespace vepra
