#pragma once

#include "features/common/application/provider_container.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace vepra {

// Hands a web address to the system's handler: `rundll32 url.dll,FileProtocolHandler <address>`
// on Windows, the desktop's URL handler elsewhere. Tests put a recording fake here.
class ExternalOpener {
public:
    virtual ~ExternalOpener() = default;
    // Completes when the handler was started; a handler that cannot be started throws.
    virtual QCoro::Task<void> open(QString address) = 0;
};

class SystemExternalOpener final : public ExternalOpener {
public:
    QCoro::Task<void> open(QString address) override;
};

// Why an address may not go to the system's handler, or none for a valid http or https address
// with a host, at most 2,048 characters and free of blanks and control characters.
std::optional<QString> refusedWebAddress(const QString& address);

// Opens a web address through the opener after checking it; a refused one is not opened and
// prints one line saying why.
QCoro::Task<void> openExternal(ExternalOpener& opener, QString address);

inline const Provider<ExternalOpener> externalOpenerProvider{
    QStringLiteral("externalOpenerProvider"),
    [](ProviderContainer&) -> std::unique_ptr<ExternalOpener> { return std::make_unique<SystemExternalOpener>(); }};

}  // namespace vepra
