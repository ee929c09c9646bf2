/*
 * Connects the notice store to its file and builds the terms address from the host set at build
 * time.
 */
#include "app/root/notice_binding.h"

#include "features/common/application/common_providers.h"
#include "shell/platform/file_bytes.h"

namespace vepra {

std::unique_ptr<SharedNoticeStore> makeNoticeStore(ProviderContainer& c) {
    foundation::PathGetter folder = c.read(supportFolderProvider);
    // The callback holds its own copy of the folder getter, since it is called after this function
    // returned.
    FileBytes file = fileBytesAt([folder] { return folder() + QStringLiteral("/notice.json"); });
    return std::make_unique<SharedNoticeStore>(
        std::make_shared<const ui::NoticeStore>(std::move(file.read), std::move(file.write)));
}

QString termsOfUseAddress() {
    return QStringLiteral("https://") + QStringLiteral(VEPRA_MAKER_WEB_HOST) + QStringLiteral("/vepra/terms");
}

}  // namespace vepra
