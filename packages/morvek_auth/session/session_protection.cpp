/*
 * Seals the session bytes for storage and opens them again. On Windows both directions go straight
 * to DPAPI. Elsewhere the bytes are encrypted with AES-256-GCM under a key that comes from the
 * preferred store or, failing that, from the fallback key file. protect and unprotect both begin
 * with lookUp, whose outcome in preferredAnswers_ and preferredKey_ decides which key is used; a
 * later failed write to the preferred store switches them to the fallback. A key found in the file
 * moves to the preferred store once it has opened a session.
 */
#include "morvek_auth/session/session_protection.h"

#include <QSet>

#include <cstdio>

#ifdef Q_OS_WIN
#include "desktop_platform/win/dpapi.h"

#include <stdexcept>
#else
#include <openssl/evp.h>
#include <openssl/rand.h>
#endif

#include <memory>

namespace morvek_auth {

#ifdef Q_OS_WIN

namespace {

// Both directions share this wrapper so that a DPAPI failure reaches callers as OsError, the same
// type the other platforms throw.
QByteArray dpapiCall(const QByteArray& data, bool protect) {
    try {
        const std::string_view bytes(data.constData(), static_cast<std::size_t>(data.size()));
        const std::string out =
            protect ? desktop_platform::dpapiProtect(bytes) : desktop_platform::dpapiUnprotect(bytes);
        return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
    } catch (const std::runtime_error& e) {
        throw OsError(QString::fromUtf8(e.what()));
    }
}

}  // namespace

QByteArray Dpapi::protect(const QByteArray& data) { return dpapiCall(data, true); }
QByteArray Dpapi::unprotect(const QByteArray& data) { return dpapiCall(data, false); }

// The path is not needed: Windows manages the key for DPAPI, so there is no store to choose and
// nothing for saved to tidy up.
SessionProtection::SessionProtection(const QString&) {}
QCoro::Task<QByteArray> SessionProtection::protect(QByteArray data) { co_return Dpapi::protect(data); }
QCoro::Task<QByteArray> SessionProtection::unprotect(QByteArray data) { co_return Dpapi::unprotect(data); }
QCoro::Task<void> SessionProtection::saved() { co_return; }

#else

namespace key_cipher {
namespace {

constexpr int nonceBytes = 12;
constexpr int tagBytes = 16;
// Leads every sealed session and is also authenticated as associated data, so changing it makes
// existing files unreadable.
const QByteArray magic("VSS1");

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext() {
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context) throw OsError(QStringLiteral("no cipher context"));
    return context;
}

const unsigned char* bytes(const QByteArray& data) { return reinterpret_cast<const unsigned char*>(data.constData()); }

}  // namespace

// The buffer starts as zeros, so a failed RAND_bytes has to throw; returning would hand out a
// predictable key.
QByteArray newKey() {
    QByteArray key(keyBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), keyBytes) != 1) {
        throw OsError(QStringLiteral("no random bytes for the session key"));
    }
    return key;
}

// The result is magic, nonce, ciphertext, tag. GCM does not pad, so 100 bytes of data become 4 +
// 12 + 100 + 16 = 132. open cuts the pieces at the same offsets, so the two must change together.
QByteArray seal(const QByteArray& key, const QByteArray& data) {
    if (key.size() != keyBytes) throw OsError(QStringLiteral("the session key is damaged"));
    QByteArray nonce(nonceBytes, '\0');
    // Each call draws a new nonce, because repeating one under the same key breaks both the
    // secrecy and the authentication of GCM.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), nonceBytes) != 1) {
        throw OsError(QStringLiteral("no random bytes for the session"));
    }
    CipherContext context = newContext();
    QByteArray sealed(data.size() + 16, '\0');
    int written = 0;
    int last = 0;
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    // The order matters: choose the cipher, set the nonce length, then give key and nonce. The
    // update with a null output feeds the magic in as associated data and must come before the
    // payload.
    if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, nonceBytes, nullptr) != 1 ||
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1 ||
        EVP_EncryptUpdate(context.get(), nullptr, &last, bytes(magic), static_cast<int>(magic.size())) != 1 ||
        EVP_EncryptUpdate(context.get(), out, &written, bytes(data), static_cast<int>(data.size())) != 1 ||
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

QByteArray open(const QByteArray& key, const QByteArray& data) {
    // The shortest valid input is 4 + 12 + 16 = 32 bytes, which holds an empty session. Checking
    // this first keeps the ciphertext length computed below from going negative.
    if (data.size() < magic.size() + nonceBytes + tagBytes || !data.startsWith(magic)) {
        throw OsError(QStringLiteral("the session file is not a protected session"));
    }
    if (key.size() != keyBytes) throw OsError(QStringLiteral("the session key is damaged"));
    const QByteArray nonce = data.mid(magic.size(), nonceBytes);
    const QByteArray sealed = data.mid(magic.size() + nonceBytes, data.size() - magic.size() - nonceBytes - tagBytes);
    QByteArray tag = data.right(tagBytes);
    CipherContext context = newContext();
    QByteArray plain(sealed.size() + 16, '\0');
    int written = 0;
    int last = 0;
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    // The expected tag has to be set before the final call, which is where it is compared. Until
    // that succeeds the bytes in plain are unverified, so they are returned only when the whole
    // chain is ok. A wrong key and altered data fail alike.
    const bool ok =
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, nonceBytes, nullptr) == 1 &&
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, bytes(key), bytes(nonce)) == 1 &&
        EVP_DecryptUpdate(context.get(), nullptr, &last, bytes(magic), static_cast<int>(magic.size())) == 1 &&
        EVP_DecryptUpdate(context.get(), out, &written, bytes(sealed), static_cast<int>(sealed.size())) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tagBytes, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(context.get(), out + written, &last) == 1;
    if (!ok) throw OsError(QStringLiteral("the session does not open with this user's key"));
    plain.resize(written + last);
    return plain;
}

}  // namespace key_cipher

SessionProtection::SessionProtection(const QString& sessionFile)
    : SessionProtection(sessionFile,
                        SessionKeyStores{std::make_shared<SecretServiceKeyStore>(sessionFile),
                                         std::make_shared<KeyFileStore>(sessionFile + QStringLiteral(".key"))}) {}

SessionProtection::SessionProtection(const QString&, SessionKeyStores stores) : stores_(std::move(stores)) {}

// Asked once per run: whether the secret service answers, and the key it holds.
QCoro::Task<void> SessionProtection::lookUp() {
    // One attempt serves the lifetime of this object: the flag is set before the read, so a store
    // that failed is not asked again.
    if (looked_) co_return;
    looked_ = true;
    if (!stores_.preferred) co_return;
    try {
        std::optional<QByteArray> key = co_await stores_.preferred->read();
        preferredAnswers_ = true;
        // A key of the wrong size is treated as absent while the store still counts as answering,
        // so protect will replace it with a new one.
        if (key && key->size() == key_cipher::keyBytes) preferredKey_ = key;
    } catch (const OsError&) {
        preferredAnswers_ = false;
    }
}

// An unreadable file, a missing one and a key of the wrong size all come back as none. unprotect
// then gives up, while protect writes a new key.
QCoro::Task<std::optional<QByteArray>> SessionProtection::fileKey() {
    std::optional<QByteArray> key;
    try {
        key = co_await stores_.fallback->read();
    } catch (const OsError&) {
        key.reset();
    }
    if (key && key->size() != key_cipher::keyBytes) key.reset();
    co_return key;
}

void SessionProtection::announceFallback() const {
    // Static, so the notice appears once per place in the process, however many SessionProtection
    // objects there are.
    static QSet<QString> announced;
    const QString place = stores_.fallback->place();
    if (announced.contains(place)) return;
    announced.insert(place);
    std::fprintf(stderr,
                 "MorvekAuth: no secret service answers; the session key is kept in %s, readable by this user only\n",
                 place.toLocal8Bit().constData());
    std::fflush(stderr);
}

QCoro::Task<QByteArray> SessionProtection::unprotect(QByteArray data) {
    co_await lookUp();
    if (preferredKey_) {
        try {
            co_return key_cipher::open(*preferredKey_, data);
        } catch (const OsError&) {
            // Perhaps sealed under a key file while the secret service was away: try that too.
        }
    }
    const std::optional<QByteArray> key = co_await fileKey();
    if (!key) throw OsError(QStringLiteral("no key opens the session"));
    QByteArray plain = key_cipher::open(*key, data);
    if (preferredAnswers_) {
        try {
            // The same key moves over, so the session file stays readable without being sealed
            // again. The key file goes last: if the write throws, it is still there to open the
            // session next time.
            co_await stores_.preferred->write(*key);
            preferredKey_ = key;
            co_await stores_.fallback->remove();
        } catch (const OsError&) {
            preferredAnswers_ = false;
        }
    }
    if (!preferredAnswers_) announceFallback();
    co_return plain;
}

QCoro::Task<QByteArray> SessionProtection::protect(QByteArray data) {
    co_await lookUp();
    if (preferredAnswers_ && !preferredKey_) {
        const QByteArray key = key_cipher::newKey();
        try {
            co_await stores_.preferred->write(key);
            // Remembered only after the write succeeded; otherwise the session would be sealed
            // under a key that is gone once the process ends. On failure the key file is used
            // instead.
            preferredKey_ = key;
        } catch (const OsError&) {
            preferredAnswers_ = false;
        }
    }
    if (preferredKey_) co_return key_cipher::seal(*preferredKey_, data);
    announceFallback();
    std::optional<QByteArray> key = co_await fileKey();
    if (!key) {
        // No usable key: whatever an old one locked is unreadable anyway; this write replaces it.
        key = key_cipher::newKey();
        // The key is stored before anything is sealed with it, so a failed write throws and no
        // session is returned that could not be opened later.
        co_await stores_.fallback->write(*key);
    }
    co_return key_cipher::seal(*key, data);
}

// protect leaves the key file in place even when it seals with the preferred key, since a session
// file already on disk may still depend on it. It is removed here, and only if a preferred key is
// in use; under the fallback it is the one copy of the key.
QCoro::Task<void> SessionProtection::saved() {
    if (preferredKey_) co_await stores_.fallback->remove();
}

#endif

}  // namespace morvek_auth
