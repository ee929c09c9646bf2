#include "app/root/notice_binding.h"

#include "features/common/application/common_providers.h"
#include "route_core/storage/atomic_file.h"

namespace vepra {

std::unique_ptr<SharedNoticeStore> makeNoticeStore(ProviderContainer& c) {
    route_core::PathGetter folder = c.read(supportFolderProvider);
    auto path = [folder] { return folder() + QStringLiteral("/notice.json"); };
    ui::ReadBytes read = [path]() -> QCoro::Task<std::optional<QByteArray>> {
        co_return route_core::readFileIfExists(path());
    };
    ui::WriteBytes write = [path](QByteArray bytes) -> QCoro::Task<void> {
        route_core::writeFileAtomically(path(), bytes);
        co_return;
    };
    return std::make_unique<SharedNoticeStore>(std::make_shared<const ui::NoticeStore>(std::move(read), std::move(write)));
}

QString termsOfUseAddress() { return QStringLiteral("https://") + QStringLiteral(VEPRA_MAKER_WEB_HOST) + QStringLiteral("/vepra/terms"); }

}  // namespace vepra
