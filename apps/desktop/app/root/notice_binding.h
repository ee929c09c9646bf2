#pragma once

#include "features/common/application/provider_container.h"
#include "ui/notice/notice_store.h"

#include <QString>

#include <memory>

namespace vepra {

// The first-launch acknowledgement in `notice.json` of the application support folder, whose
// path is asked anew for every read and write.
using SharedNoticeStore = std::shared_ptr<const ui::NoticeStore>;
std::unique_ptr<SharedNoticeStore> makeNoticeStore(ProviderContainer& c);
inline const Provider<SharedNoticeStore> noticeStoreProvider{QStringLiteral("noticeStoreProvider"), makeNoticeStore};

// The maker's terms-of-use page that the notice links to.
QString termsOfUseAddress();

}  // namespace vepra
