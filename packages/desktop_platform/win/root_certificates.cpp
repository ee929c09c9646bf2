#include "desktop_platform/win/root_certificates.h"

#include "desktop_platform/win/win32.h"

#include <wincrypt.h>

#include <set>

namespace desktop_platform {

std::vector<std::string> systemRootCertificates() {
    std::vector<std::string> out;
    std::set<std::string> seen;
    // The user's logical ROOT store holds the machine's roots too on Windows; wine keeps the two
    // apart, so both are read.
    for (const DWORD where : {CERT_SYSTEM_STORE_CURRENT_USER, CERT_SYSTEM_STORE_LOCAL_MACHINE}) {
        HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                         where | CERT_STORE_READONLY_FLAG | CERT_STORE_OPEN_EXISTING_FLAG, L"ROOT");
        if (!store) continue;
        PCCERT_CONTEXT certificate = nullptr;
        while ((certificate = CertEnumCertificatesInStore(store, certificate)) != nullptr) {
            if (!(certificate->dwCertEncodingType & X509_ASN_ENCODING)) continue;
            std::string der(reinterpret_cast<const char*>(certificate->pbCertEncoded), certificate->cbCertEncoded);
            if (seen.insert(der).second) out.push_back(std::move(der));
        }
        CertCloseStore(store, 0);
    }
    return out;
}

}  // namespace desktop_platform
