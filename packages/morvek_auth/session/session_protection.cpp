#include "morvek_auth/session/session_protection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_WIN
#include <windows.h>
#include <dpapi.h>
#else
#include <openssl/evp.h>
#include <openssl/rand.h>
#endif

#include <memory>

namespace morvek_auth {

#ifdef Q_OS_WIN

namespace {

QByteArray dpapiCall(const QByteArray& data, bool protect) {
    QByteArray input = data.isEmpty() ? QByteArray(1, '\0') : data;
    DATA_BLOB in;
    in.cbData = static_cast<DWORD>(data.size());
    in.pbData = reinterpret_cast<BYTE*>(input.data());
    DATA_BLOB out{0, nullptr};
    const BOOL ok = protect
        ? CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)
        : CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
    if (!ok) {
        throw OsError(protect ? QStringLiteral("DPAPI CryptProtectData failed") : QStringLiteral("DPAPI CryptUnprotectData failed"));
    }
    std::unique_ptr<BYTE, decltype(&LocalFree)> owned(out.pbData, &LocalFree);
    return QByteArray(reinterpret_cast<const char*>(out.pbData), static_cast<qsizetype>(out.cbData));
}

}  // namespace

QByteArray Dpapi::protect(const QByteArray& data) { return dpapiCall(data, true); }
QByteArray Dpapi::unprotect(const QByteArray& data) { return dpapiCall(data, false); }

SessionProtection::SessionProtection(const QString&) {}
QByteArray SessionProtection::protect(const QByteArray& data) const { return Dpapi::protect(data); }
QByteArray SessionProtection::unprotect(const QByteArray& data) const { return Dpapi::unprotect(data); }

#else

namespace {

constexpr int keyBytes = 32;
constexpr int nonceBytes = 12;
constexpr int tagBytes = 16;
const QByteArray magic("VSS1");

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext() {
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context) throw OsError(QStringLiteral("no cipher context"));
    return context;
}

const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

}  // namespace

QByteArray UserKeyCipher::readKey() const {
    QFile file(keyFile_);
    if (!file.open(QIODevice::ReadOnly)) throw OsError(QStringLiteral("the session key is missing"));
    const QByteArray key = file.read(keyBytes + 1);
    if (key.size() != keyBytes) throw OsError(QStringLiteral("the session key is damaged"));
    return key;
}

QByteArray UserKeyCipher::makeKey() const {
    QByteArray key(keyBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), keyBytes) != 1) {
        throw OsError(QStringLiteral("no random bytes for the session key"));
    }
    QDir().mkpath(QFileInfo(keyFile_).absolutePath());
    QSaveFile file(keyFile_);
    // Owner-only before the first byte lands; the rename keeps the mode.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(ownerOnly) || file.write(key) != keyBytes ||
        !file.commit()) {
        throw OsError(QStringLiteral("the session key could not be written (%1)").arg(file.errorString()));
    }
    return key;
}

QByteArray UserKeyCipher::protect(const QByteArray& data) const {
    QByteArray key;
    try {
        key = readKey();
    } catch (const OsError&) {
        // No usable key: whatever the old one locked is unreadable anyway; this write replaces it.
        key = makeKey();
    }
    QByteArray nonce(nonceBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), nonceBytes) != 1) {
        throw OsError(QStringLiteral("no random bytes for the session"));
    }
    CipherContext context = newContext();
    QByteArray sealed(data.size() + 16, '\0');
    int written = 0;
    int last = 0;
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, nonceBytes, nullptr) != 1 ||
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                           reinterpret_cast<const unsigned char*>(nonce.constData())) != 1 ||
        EVP_EncryptUpdate(context.get(), nullptr, &last, reinterpret_cast<const unsigned char*>(magic.constData()),
                          static_cast<int>(magic.size())) != 1 ||
        EVP_EncryptUpdate(context.get(), out, &written, reinterpret_cast<const unsigned char*>(data.constData()),
                          static_cast<int>(data.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), out + written, &last) != 1) {
        throw OsError(QStringLiteral("the session could not be encrypted"));
    }
    sealed.resize(written + last);
    QByteArray tag(tagBytes, '\0');
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tagBytes, tag.data()) != 1) {
        throw OsError(QStringLiteral("the session could not be encrypted"));
    }
    return magic + nonce + sealed + tag;
}

QByteArray UserKeyCipher::unprotect(const QByteArray& data) const {
    if (data.size() < magic.size() + nonceBytes + tagBytes || !data.startsWith(magic)) {
        throw OsError(QStringLiteral("the session file is not a protected session"));
    }
    const QByteArray key = readKey();
    const QByteArray nonce = data.mid(magic.size(), nonceBytes);
    const QByteArray sealed = data.mid(magic.size() + nonceBytes, data.size() - magic.size() - nonceBytes - tagBytes);
    QByteArray tag = data.right(tagBytes);
    CipherContext context = newContext();
    QByteArray plain(sealed.size() + 16, '\0');
    int written = 0;
    int last = 0;
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    const bool ok =
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, nonceBytes, nullptr) == 1 &&
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                           reinterpret_cast<const unsigned char*>(nonce.constData())) == 1 &&
        EVP_DecryptUpdate(context.get(), nullptr, &last, reinterpret_cast<const unsigned char*>(magic.constData()),
                          static_cast<int>(magic.size())) == 1 &&
        EVP_DecryptUpdate(context.get(), out, &written, reinterpret_cast<const unsigned char*>(sealed.constData()),
                          static_cast<int>(sealed.size())) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tagBytes, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(context.get(), out + written, &last) == 1;
    if (!ok) throw OsError(QStringLiteral("the session does not open with this user's key"));
    plain.resize(written + last);
    return plain;
}

SessionProtection::SessionProtection(const QString& sessionFile) : cipher_(sessionFile + QStringLiteral(".key")) {}
QByteArray SessionProtection::protect(const QByteArray& data) const { return cipher_.protect(data); }
QByteArray SessionProtection::unprotect(const QByteArray& data) const { return cipher_.unprotect(data); }

#endif

}  // namespace morvek_auth
