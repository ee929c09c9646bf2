#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace foundation {

// A zip archive read from memory. Sizes written in the archive are not trusted: every read
// stops at the caller's byte budget, so a small archive that inflates to gigabytes cannot
// exhaust memory. Throws FormatException for what cannot be read.
class ZipReader {
public:
    // Throws FormatException("not a zip file") when the bytes are not a readable archive. The
    // bytes must outlive the reader.
    explicit ZipReader(const QByteArray& bytes);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // Entry names in archive order (UTF-8, or CP437 converted for archives without the flag).
    const QStringList& names() const { return names_; }
    // The index of the first entry of that name. Names are indexed once, when the archive is
    // opened: a lookup costs the same however many entries the archive holds.
    std::optional<std::int64_t> find(const QString& name) const;
    // How many entry names this thread's lookups have compared so far, in every reader.
    static std::int64_t namesCompared();
    // The entry's bytes; throws FormatException when it is damaged, encrypted, or would take
    // more than `budget` bytes, which is then reduced by what was read.
    QByteArray read(std::int64_t index, std::int64_t& budget) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    QStringList names_;
    QHash<QString, std::int64_t> index_;
};

// Builds a zip archive in memory, entries in the order added, names flagged UTF-8.
class ZipWriter {
public:
    ZipWriter();
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    void add(const QString& name, QByteArray bytes);
    // The archive's bytes; the writer cannot be used afterwards.
    QByteArray finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace foundation
