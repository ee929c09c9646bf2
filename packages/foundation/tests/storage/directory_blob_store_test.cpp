/*
 * Checks stores that keep blobs as files, with keys as relative paths under a root folder, and the
 * helpers for atomic writes that go with them. Tests act through a store and then look at the disk
 * directly, so a mistake in the store's own reading cannot hide one in its writing. Recurring
 * rules are that a failed write leaves the old bytes and no temporary file, and that a name cannot
 * lead out of the root. Bulk calls must keep the same rules and the caller's order. Everything
 * happens in temporary folders that are removed when the test ends.
 */
#include "foundation/storage/atomic_file.h"
#include "foundation/storage/directory_blob_store.h"
#include "foundation/storage/file_blob_store.h"
#include "foundation/storage/file_system_exception.h"

#include "testing/failing_blob_store.h"
#include "testing/file_size_limit.h"
#include "testing/left_temporaries.h"
#include "testing/run_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace foundation;
using testing_support::runTask;

namespace {

// Uses EXPECT because ASSERT needs a function that returns void. A failed open is recorded and the
// caller gets empty bytes.
QByteArray readAll(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// Goes past the store to place files where it may not write. A failed ASSERT returns from this
// helper only, not from the test that called it.
void writeRaw(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The root is a subfolder that does not exist yet, which leaves its parent free for files that the
// store must not touch. The store gets a function instead of a path, and tmp is declared before it
// so that the folder exists first and goes last.
class DirectoryBlobStoreTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString root() const { return tmp.path() + "/lib"; }
    DirectoryBlobStore store{[this] { return root(); }};
};

TEST_F(DirectoryBlobStoreTest, RootAppearsOnFirstWriteAndKeysRoundTrip) {
    EXPECT_EQ(runTask(store.folders()), QStringList{});
    EXPECT_EQ(runTask(store.read("a/meta.json")), std::nullopt);
    // Listing and reading must not create the root; that is left to the first write.
    EXPECT_FALSE(QFileInfo::exists(root()));

    runTask(store.write("a/b/meta.json", "{}"));
    EXPECT_EQ(readAll(root() + "/a/b/meta.json"), QByteArray("{}"));
    EXPECT_EQ(runTask(store.read("a/b/meta.json")), QByteArray("{}"));

    // Replaces the whole content, shorter or longer.
    runTask(store.write("a/b/meta.json", "x"));
    EXPECT_EQ(runTask(store.read("a/b/meta.json")), QByteArray("x"));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(root() + "/a/b").entryList(QDir::Files | QDir::Hidden), QStringList{"meta.json"});
}

TEST_F(DirectoryBlobStoreTest, ExistsDeleteAndFolders) {
    runTask(store.write("one/source.gpx", "g"));
    runTask(store.write("two/meta.json", "m"));
    // A file directly under the root, which folders() must leave out.
    runTask(store.write("loose.json", "f"));

    // A folder of that name reads as absent but exists.
    EXPECT_EQ(runTask(store.read("one")), std::nullopt);
    EXPECT_TRUE(runTask(store.exists("one")));
    EXPECT_TRUE(runTask(store.exists("one/source.gpx")));
    EXPECT_FALSE(runTask(store.exists("three")));

    QStringList folders = runTask(store.folders());
    // Sorted because the order of the listing is not part of what is checked.
    folders.sort();
    EXPECT_EQ(folders, (QStringList{"one", "two"}));

    runTask(store.remove("one/source.gpx"));
    runTask(store.remove("one/source.gpx"));  // absent: nothing happens
    runTask(store.remove("one"));             // a folder is not a file: nothing happens
    EXPECT_FALSE(runTask(store.exists("one/source.gpx")));
    // Removing the last file in a folder leaves the empty folder standing.
    EXPECT_TRUE(runTask(store.exists("one")));

    runTask(store.deleteFolder("two"));
    runTask(store.deleteFolder("never"));
    EXPECT_FALSE(QFileInfo::exists(root() + "/two"));
    EXPECT_EQ(runTask(store.folders()), QStringList{"one"});
}

TEST_F(DirectoryBlobStoreTest, RefusedFolderNamesDeleteNothing) {
    runTask(store.write("x/meta.json", "keep"));
    // The root is the folder lib, so "../y" would resolve to this folder beside it. Names such as
    // "", "." and "x/.." would resolve to the root itself, and deleting that would take x with it.
    writeRaw(tmp.path() + "/y/outside.txt", "outside");
    const QStringList refused = {"", "   ", ".", " . ", "..", "x/../y", "x\\..\\y", "../y", "x/..",
                                 // white space around the dots, which Windows drops from a name
                                 "..  ", " ..", "..\t", "x/..  /y", "x\\ ..\\y", "x/ .."};
    for (const QString& name : refused) {
        try {
            runTask(store.deleteFolder(name));
            ADD_FAILURE() << "accepted " << name.toStdString();
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.name(), "folder");
            EXPECT_EQ(e.message(), "not a folder in the store");
            // The rejected name is quoted unchanged, white space included, so a name of three
            // blanks can still be seen in the report.
            EXPECT_EQ(e.valueText(), "\"" + name + "\"");
        }
    }
    EXPECT_EQ(readAll(root() + "/x/meta.json"), QByteArray("keep"));
    EXPECT_EQ(readAll(tmp.path() + "/y/outside.txt"), QByteArray("outside"));
}

TEST_F(DirectoryBlobStoreTest, FilesListsOnlyTheFilesOfOneFolder) {
    runTask(store.write("x/meta.json", "m"));
    runTask(store.write("x/.hidden", "h"));
    runTask(store.write("x/sub/inner.txt", "i"));
    QStringList files = runTask(store.files("x"));
    files.sort();
    // A hidden file counts as a file. The subfolder and what lies in it do not appear.
    EXPECT_EQ(files, (QStringList{".hidden", "meta.json"}));
    // A folder that is missing gives an empty list, while a name that is not allowed throws.
    EXPECT_EQ(runTask(store.files("never")), QStringList{});
    for (const QString& name : {QString(".."), QString("x/.."), QString(" .. "), QString("")})
        EXPECT_THROW(runTask(store.files(name)), ArgumentError) << name.toStdString();
}

// What readEach gives of each folder, in a form two answers can be compared in.
std::vector<std::string> described(const std::vector<FolderRead>& reads) {
    std::vector<std::string> out;
    for (const FolderRead& read : reads) {
        std::string line = read.folder.toStdString() + ": ";
        // An exception pointer does not show its type, so it is thrown again and sorted by the
        // handler that catches it. Only the kind of error is compared, not its message.
        if (read.error) {
            try {
                std::rethrow_exception(read.error);
            } catch (const ArgumentError&) {
                line += "refused";
            } catch (const FileSystemException&) {
                line += "unreadable";
            } catch (...) {
                line += "other error";
            }
        } else {
            QStringList files = read.files;
            // Two ways of listing may give the files in different orders, so they are sorted
            // before comparing. The word none keeps missing bytes apart from an empty file, which
            // would leave nothing after the slash.
            files.sort();
            line += files.join(',').toStdString() + " / " + (read.bytes ? read.bytes->toStdString() : "none");
        }
        out.push_back(line);
    }
    return out;
}

TEST_F(DirectoryBlobStoreTest, ReadEachAnswersAsListingAndReadingOneByOneDoes) {
    // Many folders, so the pool's threads share them and the order must still be the callers'.
    QStringList folders;
    for (int i = 0; i < 300; ++i) {
        folders << QStringLiteral("n%1").arg(i);
        // Each file holds its own folder's number, so an answer paired with the wrong folder shows
        // up.
        runTask(store.write(folders.back() + "/meta.json", QByteArray::number(i)));
    }
    runTask(store.write("whole/meta.json", "{}"));
    runTask(store.write("whole/source.gpx", "<gpx/>"));
    // This name has the shape of a leftover from an atomic write. The listing must still report it
    // like any other file.
    runTask(store.write("whole/.meta.json.Ab12Cd", "cut off"));
    runTask(store.write("sourceOnly/source.kml", "<kml/>"));
    // Here meta.json is itself a folder, so there are no bytes to read and no file to list.
    runTask(store.write("metaIsAFolder/meta.json/inner", "x"));
    runTask(store.write("empty/sub/x", "x"));
    QDir().mkpath(root() + "/bare");
    folders << "whole"
            << "sourceOnly"
            << "missing"
            << "metaIsAFolder"
            << "empty"
            << "bare"
            << ".."
            << "a/.."
            << "";
#ifndef Q_OS_WIN
    // Unreadable only to someone without rights over it; root reads it anyway, and both answers agree.
    runTask(store.write("locked/meta.json", "{}"));
    ASSERT_TRUE(QFile::setPermissions(root() + "/locked/meta.json", QFileDevice::Permissions()));
    folders << "locked";
#endif
    // Asked for a second time, far from the first: a duplicate must get an answer of its own at
    // its own place.
    folders << "n7";

    // This wrapper gives the answer that the bulk call is measured against. The comparison has
    // value only while the wrapper works by separate calls instead of handing readEach on to the
    // store.
    testing_support::FailingBlobStore oneByOne(std::make_shared<DirectoryBlobStore>([this] { return root(); }));
    const auto expected = described(runTask(oneByOne.readEach(folders, "meta.json", kMaxReadBytes)));
    EXPECT_EQ(described(runTask(store.readEach(folders, "meta.json", kMaxReadBytes))), expected);

    // The answers themselves, for the folders that say something.
    const std::vector<std::string> tail(expected.begin() + 300, expected.end());
    EXPECT_EQ(tail[0], "whole: .meta.json.Ab12Cd,meta.json,source.gpx / {}");
    EXPECT_EQ(tail[1], "sourceOnly: source.kml / none");
    EXPECT_EQ(tail[2], "missing:  / none");
    EXPECT_EQ(tail[3], "metaIsAFolder:  / none");
    // A refused name becomes an error in its own entry and the other folders are still answered,
    // whereas files() throws for the same name.
    EXPECT_EQ(tail[6], "..: refused");
    EXPECT_EQ(tail[7], "a/..: refused");
    EXPECT_EQ(tail[8], ": refused");
    EXPECT_EQ(expected.back(), "n7: meta.json / 7");
    EXPECT_EQ(described(runTask(store.readEach({}, "meta.json", kMaxReadBytes))), std::vector<std::string>{});
}

TEST_F(DirectoryBlobStoreTest, KeysCannotLeaveTheRoot) {
    writeRaw(tmp.path() + "/secret", "s");
    // The keys "a//b" and "./a" would stay inside the root but are refused too, so that a file
    // cannot be reached under several spellings. The form with backslashes is refused with no
    // exception for systems where a backslash is an ordinary character.
    for (const QString& key : {QString("../secret"), QString("a/../../secret"), QString("/etc/passwd"),
                               QString("a\\..\\..\\secret"), QString(""), QString("a//b"), QString("./a")}) {
        EXPECT_THROW(runTask(store.read(key)), ArgumentError) << key.toStdString();
        EXPECT_THROW(runTask(store.write(key, "x")), ArgumentError) << key.toStdString();
        EXPECT_THROW(runTask(store.remove(key)), ArgumentError) << key.toStdString();
    }
    EXPECT_EQ(readAll(tmp.path() + "/secret"), QByteArray("s"));
}

TEST_F(DirectoryBlobStoreTest, DeletingALinkedFolderLeavesItsTarget) {
    writeRaw(tmp.path() + "/elsewhere/precious.txt", "p");
    QDir().mkpath(root());
    ASSERT_TRUE(QFile::link(tmp.path() + "/elsewhere", root() + "/linked"));
    // A recursive delete that followed the link would empty the folder it points to. Only the link
    // itself may go.
    runTask(store.deleteFolder("linked"));
    // isSymLink asks about the entry itself, where exists would follow a link to its target.
    EXPECT_FALSE(QFileInfo(root() + "/linked").isSymLink());
    EXPECT_EQ(readAll(tmp.path() + "/elsewhere/precious.txt"), QByteArray("p"));
}

TEST_F(DirectoryBlobStoreTest, AFailedWriteLeavesThePreviousFileIntact) {
    VEPRA_NEEDS_FILE_SIZE_LIMIT();
    runTask(store.write("r/meta.json", "previous"));
    {
        // The inner block ends the limit before the checks, so they run under normal conditions.
        // The write asks for 64 KiB where 1 KiB is allowed.
        testing_support::FileSizeLimit limit(1024);
        EXPECT_THROW(runTask(store.write("r/meta.json", QByteArray(64 * 1024, 'n'))), FileSystemException);
    }
    EXPECT_EQ(runTask(store.read("r/meta.json")), QByteArray("previous"));
    // A failed write also has to clean up the temporary file it began.
    EXPECT_EQ(QDir(root() + "/r").entryList(QDir::Files | QDir::Hidden), QStringList{"meta.json"});
}

TEST_F(DirectoryBlobStoreTest, OwnerOnlyFilesAreNotReadableByOthers) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Windows keeps the user's folders to the user by their ACLs; there are no mode bits";
#endif
    DirectoryBlobStore secret([this] { return root(); }, {.ownerOnly = true});
    runTask(secret.write("routing.json", "{}"));
    const auto perms = QFileInfo(root() + "/routing.json").permissions();
    EXPECT_TRUE(perms & QFileDevice::ReadOwner);
    // The four bits are tested together: if the group or others hold a single one of them, the
    // result is not zero.
    EXPECT_FALSE(perms &
                 (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther));
}

#ifdef Q_OS_WIN
// Another program (an indexer, a virus scanner, an editor) holding the file open without sharing
// its deletion: the replace fails, and the previous bytes and no temporary file are left.
TEST_F(DirectoryBlobStoreTest, OnWindowsAFileHeldOpenElsewhereKeepsItsBytesWhenTheReplaceFails) {
    runTask(store.write("r/meta.json", "previous"));
    const std::wstring path = QDir::toNativeSeparators(root() + "/r/meta.json").toStdWString();
    HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_THROW(runTask(store.write("r/meta.json", "next")), FileSystemException);
    // Let go before the checks, so the write further down can show that the failure left nothing
    // blocking the file.
    CloseHandle(held);
    EXPECT_EQ(runTask(store.read("r/meta.json")), QByteArray("previous"));
    EXPECT_EQ(QDir(root() + "/r").entryList(QDir::Files | QDir::Hidden), QStringList{"meta.json"});
    runTask(store.write("r/meta.json", "next"));
    EXPECT_EQ(runTask(store.read("r/meta.json")), QByteArray("next")) << "once let go, it is replaced";
}
#endif

TEST_F(DirectoryBlobStoreTest, RootIsAskedAnewAtEveryOperation) {
    QString current = tmp.path() + "/first";
    // Captured by reference, so changing the variable moves the root without telling the store.
    DirectoryBlobStore moving([&current] { return current; });
    runTask(moving.write("k", "1"));
    current = tmp.path() + "/second";
    // The new root does not exist yet. Finding the old value here would mean that the store had
    // kept the earlier path or the bytes.
    EXPECT_EQ(runTask(moving.read("k")), std::nullopt);
    runTask(moving.write("k", "2"));
    EXPECT_EQ(readAll(tmp.path() + "/first/k"), QByteArray("1"));
    EXPECT_EQ(readAll(tmp.path() + "/second/k"), QByteArray("2"));
}

TEST(FileBlobStore, ReadsAndWritesItsOwnFileWhateverTheKey) {
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/support/places.json";
    FileBlobStore store(fixedPath(path));
    EXPECT_EQ(runTask(store.read("places.json")), std::nullopt);
    // The key has no part in where this store reads and writes: "anything" lands in places.json,
    // and "other" reads it back.
    runTask(store.write("anything", "[]"));
    EXPECT_EQ(readAll(path), QByteArray("[]"));
    EXPECT_EQ(runTask(store.read("other")), QByteArray("[]"));
    // The rest works over the parent folder.
    EXPECT_TRUE(runTask(store.exists("places.json")));
    // A slash at the end of the path does not hide the file name.
    EXPECT_EQ(FileBlobStore::nameOf("/a/b/places.json/"), "places.json");
}

}  // namespace

namespace {

TEST(BlobStoreSetAside, KeepsTheOldFileUnderAFreeName) {
    QTemporaryDir tmp;
    DirectoryBlobStore store(fixedPath(tmp.path()));
    // With no file to set aside there is no new name to report, and that is not an error.
    EXPECT_EQ(runTask(store.setAside("player_settings.json", ".bad")), std::nullopt);
    runTask(store.write("player_settings.json", "one"));
    EXPECT_EQ(runTask(store.setAside("player_settings.json", ".bad")), tmp.path() + "/player_settings.json.bad");
    runTask(store.write("player_settings.json", "two"));
    // The name ending in .bad is taken by the first file, so the second gets -2 added. Without
    // that, the older copy would be overwritten.
    EXPECT_EQ(runTask(store.setAside("player_settings.json", ".bad")), tmp.path() + "/player_settings.json.bad-2");
    EXPECT_EQ(readAll(tmp.path() + "/player_settings.json.bad"), QByteArray("one"));
    EXPECT_EQ(readAll(tmp.path() + "/player_settings.json.bad-2"), QByteArray("two"));
    // The file is moved, not copied, so the original name is free again.
    EXPECT_FALSE(QFileInfo::exists(tmp.path() + "/player_settings.json"));

    FileBlobStore one(fixedPath(tmp.path() + "/places.json"));
    runTask(one.write("ignored", "[x"));
    // The new name comes from the store's own file, not from the key that was passed.
    EXPECT_EQ(runTask(one.setAside("ignored", ".bad")), tmp.path() + "/places.json.bad");
}

}  // namespace

namespace {

// A write that fits the buffer fails only when it is flushed at the end; the old file must stay.
TEST(BlobStoreWrite, ASmallWriteThatCannotBeFlushedLeavesThePreviousFile) {
    VEPRA_NEEDS_FILE_SIZE_LIMIT();
    QTemporaryDir tmp;
    DirectoryBlobStore store(fixedPath(tmp.path()));
    runTask(store.write("places.json", QByteArray(500, 'o')));
    {
        // The old file is exactly as long as the limit and the new one is 100 bytes over. If only
        // the result of the write call were checked, a cut-off file could take the place of the
        // old one.
        testing_support::FileSizeLimit limit(500);
        EXPECT_THROW(runTask(store.write("places.json", QByteArray(600, 'n'))), FileSystemException);
    }
    EXPECT_EQ(readAll(tmp.path() + "/places.json"), QByteArray(500, 'o'));
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"places.json"});
}

}  // namespace

TEST(SweepStaleTemporaries, DeletesOnlyOldLeftoversOfTheAtomicWrite) {
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    const QString store = dir.filePath("places.json");
    // Two hours in seconds. The young case is 60 seconds old, so the test only shows that the age
    // limit lies somewhere between the two.
    const qint64 old = 2 * 3600;
    // To be deleted, a file needs the full name of the store's file, a dot and exactly six letters
    // or digits, and it must be old. The other cases each miss one point: AbCdE is too short,
    // AbCdEfG too long, Ab-dEf has a hyphen, places.jsonXAbCdEf lacks the dot, and "my
    // places.json.AbCdEf" only ends with the right name.
    struct Case {
        const char* name;
        qint64 age;
        bool deleted;
    } cases[] = {
        {"places.json.AbCdEf", old, true},
        {"places.json.a1B2c3", old, true},
        {"places.json.GhIjKl", 60, false},  // a write of another running copy, maybe
        {"places.json", old, false},
        {"places.json.unreadable", old, false},
        {"places.json.bad-2025-03-14T09-26-53", old, false},
        {"places.json.AbCdE", old, false},
        {"places.json.AbCdEfG", old, false},
        {"places.json.Ab-dEf", old, false},
        {"places.jsonXAbCdEf", old, false},
        {"other.json.AbCdEf", old, false},
        {"my places.json.AbCdEf", old, false},
    };
    for (const Case& c : cases) ASSERT_TRUE(testing_support::writeAged(dir.filePath(c.name), c.age)) << c.name;
    // A folder of that shape, and a link of that shape to a file elsewhere, are not the write's.
    ASSERT_TRUE(dir.mkdir("places.json.FoLdEr"));
    QTemporaryDir elsewhere;
    const QString target = QDir(elsewhere.path()).filePath("keep.json");
    // The target is old as well, so a sweep that took the age through the link would not be held
    // back by it.
    ASSERT_TRUE(testing_support::writeAged(target, old));
#ifndef Q_OS_WIN
    // Windows makes a shortcut file instead (a symbolic link needs rights users lack).
    ASSERT_TRUE(QFile::link(target, dir.filePath("places.json.LiNkEd")));
#endif

    sweepStaleTemporaries(store);
    for (const Case& c : cases) EXPECT_EQ(QFileInfo::exists(dir.filePath(c.name)), !c.deleted) << c.name;
    EXPECT_TRUE(QFileInfo(dir.filePath("places.json.FoLdEr")).isDir());
#ifndef Q_OS_WIN
    EXPECT_TRUE(QFileInfo(dir.filePath("places.json.LiNkEd")).isSymLink());
#endif
    // The sweep must not reach through the link and delete the file behind it.
    EXPECT_TRUE(QFileInfo::exists(target));

    // Nothing to sweep, or no folder at all: nothing happens.
    sweepStaleTemporaries(dir.filePath("absent/places.json"));
    sweepStaleTemporaries(QString());
}

TEST(SweepStaleTemporaries, StoresSweepTheFileOfTheirKey) {
    QTemporaryDir tmp;
    const QString folder = tmp.path() + "/support";
    const testing_support::LeftTemporaries keyed(folder + "/player_settings.json");
    const testing_support::LeftTemporaries other(folder + "/routing.json");
    const testing_support::LeftTemporaries single(folder + "/places.json");
    // Without leftovers on disk from the start, the checks for swept files below would mean
    // nothing.
    ASSERT_TRUE(keyed.made() && other.made() && single.made());
    DirectoryBlobStore directory(fixedPath(folder));
    runTask(directory.sweepTemporaries("player_settings.json"));
    EXPECT_TRUE(keyed.swept());
    // Sweeping for one key leaves the temporaries of its neighbours in the same folder alone.
    EXPECT_FALSE(other.swept());
    FileBlobStore file(fixedPath(folder + "/places.json"));
    // The key is ignored here as well: the store sweeps beside its own file.
    runTask(file.sweepTemporaries("anything"));
    EXPECT_TRUE(single.swept());
    EXPECT_FALSE(other.swept());
}

// Another process removing and writing the file meanwhile: a read sees it or sees it missing,
// never a failure to open what is gone.
TEST(ReadFileIfExists, AFileThatComesAndGoesReadsWholeOrMissing) {
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/marker.json";
    // Atomic because this thread sets it while the other one reads it.
    std::atomic<bool> done{false};
    std::thread churn([&] {
        while (!done) {
#ifdef Q_OS_WIN
            // Windows refuses to replace a file that a reader has open; that writer tries again.
            try {
                writeFileAtomically(path, "{}");
            } catch (const FileSystemException&) {
            }
#else
            writeFileAtomically(path, "{}");
#endif
            QFile::remove(path);
        }
    });
    int seen = 0;
    int missing = 0;
    // The gap between finding the file and opening it is short, so many rounds are needed to have
    // a chance of hitting it.
    for (int i = 0; i < 20000; ++i) {
        try {
            const auto bytes = readFileIfExists(path);
            if (!bytes) {
                ++missing;
                continue;
            }
            ++seen;
            // The atomic write puts the whole content in place at once, so half a file or an empty
            // one would be an error.
            EXPECT_EQ(*bytes, QByteArray("{}"));
        } catch (const FileSystemException& e) {
            ADD_FAILURE() << e.message().toStdString();
            // Leaves the loop but not the test, because the thread must still be stopped and
            // joined. Destroying a thread that can still be joined ends the whole process.
            break;
        }
    }
    done = true;
    churn.join();
    // If the file had not been missing even once, the case under test would not have come up.
    EXPECT_GT(missing, 0);
}

TEST_F(DirectoryBlobStoreTest, WriteEachWritesEveryKeyWholeAndLeavesNoTemporaries) {
    runTask(store.write("a/meta.json", "old"));
    std::vector<KeyedBytes> writes;
    // The sizes run from 0 bytes for r0 to 2093 for r299, so an empty file is covered too. The
    // letter changes with i, which shows up contents that were swapped between keys.
    for (int i = 0; i < 300; ++i)
        writes.push_back({QStringLiteral("r%1/source.gpx").arg(i), QByteArray(i * 7, static_cast<char>('a' + i % 26))});
    // One key that already has a file, among many new ones: the bulk write must replace as well as
    // create.
    writes.push_back({"a/meta.json", "new"});
    runTask(store.writeEach(writes));
    for (const KeyedBytes& w : writes) EXPECT_EQ(readAll(root() + "/" + w.key), w.bytes) << w.key.toStdString();
    EXPECT_EQ(QDir(root() + "/a").entryList(QDir::Files | QDir::Hidden), QStringList{"meta.json"});
    EXPECT_EQ(QDir(root() + "/r7").entryList(QDir::Files | QDir::Hidden), QStringList{"source.gpx"});

    QStringList keys{"a/meta.json", "r0", "r299/source.gpx", "missing/meta.json", "r1/meta.json"};
    EXPECT_EQ(runTask(store.existEach(keys)), (std::vector<bool>{true, true, true, false, false}));
    // Keys are checked as everywhere else, before anything is written.
    EXPECT_THROW(runTask(store.writeEach({{"ok/meta.json", "x"}, {"../out", "x"}})), ArgumentError);
    // The good key comes first in the list, yet not even its folder may appear, because the second
    // key is refused.
    EXPECT_FALSE(QFileInfo::exists(root() + "/ok"));
}

TEST_F(DirectoryBlobStoreTest, AWriteEachCutOffByAFullDiskLeavesEveryOldFileAndNoTemporaries) {
    VEPRA_NEEDS_FILE_SIZE_LIMIT();
    runTask(store.write("a/meta.json", "previous"));
    runTask(store.write("b/meta.json", "previous"));
    {
        // The five bytes for a/meta.json fit under the limit and the 64 KiB for b/meta.json do
        // not, so the failure comes when one file could already have been replaced.
        testing_support::FileSizeLimit limit(1024);
        EXPECT_THROW(runTask(store.writeEach({{"a/meta.json", "small"}, {"b/meta.json", QByteArray(64 * 1024, 'n')}})),
                     FileSystemException);
    }
    // Nothing is renamed until every file is written: the one that fitted is not in place either.
    EXPECT_EQ(runTask(store.read("a/meta.json")), QByteArray("previous"));
    EXPECT_EQ(runTask(store.read("b/meta.json")), QByteArray("previous"));
    EXPECT_EQ(QDir(root() + "/a").entryList(QDir::Files | QDir::Hidden), QStringList{"meta.json"});
    EXPECT_EQ(QDir(root() + "/b").entryList(QDir::Files | QDir::Hidden), QStringList{"meta.json"});
}

// Two bulk writes at once on a two-thread pool (a two-core computer): each holds a pool thread
// while its files are written, so those pieces must not queue behind them on the same pool.
TEST_F(DirectoryBlobStoreTest, BulkWritesAtOnceFinishOnATwoThreadPool) {
    QThreadPool& pool = *QThreadPool::globalInstance();
    // The pool is shared by the whole process, so its size is kept here to be put back afterwards.
    const int threads = pool.maxThreadCount();
    pool.setMaxThreadCount(2);
    auto bulk = [](const QString& folder) {
        std::vector<KeyedBytes> writes;
        for (int i = 0; i < 8; ++i)
            writes.push_back(KeyedBytes{folder + "/f" + QString::number(i), QByteArray::number(i)});
        return writes;
    };
    // All three tasks are started before the test waits for them, so that they overlap. With
    // runTask each would end before the next began, and the pool would not be short of threads.
    auto first = testing_support::startTask(store.writeEach(bulk("a")));
    auto second = testing_support::startTask(store.writeEach(bulk("b")));
    // Its answer is not checked, since it depends on how far the two writes have come. It only has
    // to finish beside them.
    auto asking = testing_support::startTask(store.existEach({"a/f0", "b/f7"}));
    // The limit of 30 seconds turns tasks that block each other into a failed test instead of a
    // run that hangs.
    const bool finished = testing_support::waitUntil(
        [&] { return first.finished() && second.finished() && asking.finished(); }, std::chrono::seconds(30));
    // Put back before the ASSERT, which would leave the test at once and keep the pool at two
    // threads for later tests.
    pool.setMaxThreadCount(threads);
    ASSERT_TRUE(finished);
    first.result();
    second.result();
    EXPECT_EQ(runTask(store.read("b/f7")), QByteArray("7"));
}
