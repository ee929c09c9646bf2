/*
 * Keeps the session's wrapping key in one of two places behind the same read, write and remove
 * calls: the desktop's secret service, or a plain key file. The secret service part is built
 * outside Windows only. Each of its calls makes one QtKeychain job, awaits it through run and then
 * turns the job's error code into a result or a KeyStoreUnavailable. The file part does its work
 * synchronously and reports read and write failures as OsError, the base of KeyStoreUnavailable,
 * so one catch covers both stores.
 */
#include "morvek_auth/session/session_key_store.h"

#include "foundation/storage/atomic_file.h"
#include "foundation/storage/file_system_exception.h"

#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <QCoro/QCoroSignal>
#include <qt6keychain/keychain.h>
#endif

#include <memory>

namespace morvek_auth {

#ifndef Q_OS_WIN

namespace {

// Deletion is put off to the event loop because a coroutine resumed by finished may drop its
// handle while the job is still emitting that signal.
struct LaterDelete {
    void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};
using JobHandle = std::unique_ptr<QKeychain::Job, LaterDelete>;

// Some back-ends finish inside start(): listen first, then start, then wait if still running.
QCoro::Task<void> run(QKeychain::Job* job) {
    // The flag is shared, not a local captured by reference, since the connection lives as long as
    // the job and may outlast this coroutine.
    auto finished = std::make_shared<bool>(false);
    QObject::connect(job, &QKeychain::Job::finished, job, [finished](QKeychain::Job*) { *finished = true; });
    job->start();
    if (!*finished) co_await qCoro(job, &QKeychain::Job::finished);
}

template <class Job>
JobHandle newJob(const QString& entry) {
    auto* job = new Job(SecretServiceKeyStore::serviceName);
    // The handle owns the job: with auto-delete on, the job would also delete itself, and error()
    // and binaryData() are read after it has finished.
    job->setAutoDelete(false);
    job->setKey(entry);
    return JobHandle(job);
}

KeyStoreUnavailable unavailable(const QKeychain::Job& job) {
    return KeyStoreUnavailable(QStringLiteral("the secret service did not answer (%1)").arg(job.errorString()));
}

}  // namespace

const QString SecretServiceKeyStore::serviceName = QStringLiteral("Vepra session key");

SecretServiceKeyStore::SecretServiceKeyStore(QString sessionFile) : entry_(QFileInfo(sessionFile).absoluteFilePath()) {}

QCoro::Task<std::optional<QByteArray>> SecretServiceKeyStore::read() {
    JobHandle job = newJob<QKeychain::ReadPasswordJob>(entry_);
    co_await run(job.get());
    // A missing entry is a real answer and gives none; other errors throw, so callers can tell an
    // empty store from an unreachable one.
    if (job->error() == QKeychain::EntryNotFound) co_return std::nullopt;
    if (job->error() != QKeychain::NoError) throw unavailable(*job);
    co_return static_cast<QKeychain::ReadPasswordJob*>(job.get())->binaryData();
}

QCoro::Task<void> SecretServiceKeyStore::write(QByteArray key) {
    JobHandle job = newJob<QKeychain::WritePasswordJob>(entry_);
    static_cast<QKeychain::WritePasswordJob*>(job.get())->setBinaryData(key);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError) throw unavailable(*job);
}

QCoro::Task<void> SecretServiceKeyStore::remove() {
    JobHandle job = newJob<QKeychain::DeletePasswordJob>(entry_);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) throw unavailable(*job);
}

#endif

QCoro::Task<std::optional<QByteArray>> KeyFileStore::read() {
    try {
        foundation::sweepStaleTemporaries(keyFile_);
        co_return foundation::readFileIfExists(keyFile_);
    } catch (const foundation::FileSystemException& error) {
        throw OsError(error.message());
    }
}

QCoro::Task<void> KeyFileStore::write(QByteArray key) {
    try {
        // Owner-only before the first byte lands; the rename keeps the mode.
        foundation::writeFileAtomically(keyFile_, key, true);
    } catch (const foundation::FileSystemException& error) {
        throw OsError(QStringLiteral("the session key could not be written (%1)").arg(error.message()));
    }
    co_return;
}

// A key file that does not exist is no error, so this can be called without checking first.
QCoro::Task<void> KeyFileStore::remove() {
    QFile::remove(keyFile_);
    co_return;
}

}  // namespace morvek_auth
