/*
 * Fallback for runs without a bound open dialog: the maker throws StateError, so no dialog is
 * created.
 */
#include "features/routes/application/open_bytes_dialog.h"

#include "foundation/core/errors.h"

namespace vepra {

std::unique_ptr<OpenBytesDialog> makeOpenBytesDialog(ProviderContainer&) {
    throw foundation::StateError(QStringLiteral("No open dialog is set up in this run"));
}

}  // namespace vepra
