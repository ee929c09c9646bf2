/*
 * Runs the language and notice stores against a file held in memory, so that missing, malformed
 * and failing storage can be produced at will. A store receives just a read and a write function
 * from `MemoryFile`, and `runTask` runs its coroutine and hands back the result or the exception.
 * The tests hold both stores to one contract: a bad or failed read gives a default, Persian or not
 * accepted, while a failed write reaches the caller.
 */
#include "testing/run_task.h"
#include "ui/l10n/language_store.h"
#include "ui/notice/notice_store.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using testing_support::runTask;
using ui::AppLanguage;

// A file held in memory: absent until written; reads and writes can be made to fail.
struct MemoryFile {
    // Empty optional means that the file does not exist, which differs from a file with no bytes
    // in it.
    std::optional<QByteArray> bytes;
    bool failRead = false;
    bool failWrite = false;
    int writes = 0;

    ui::ReadBytes reader() {
        // The lambda keeps `this`, so the `MemoryFile` must outlive the store and stay at the same
        // address.
        return [this]() -> QCoro::Task<std::optional<QByteArray>> {
            if (failRead) throw std::runtime_error("disk gone");
            co_return bytes;
        };
    }
    ui::WriteBytes writer() {
        return [this](QByteArray data) -> QCoro::Task<void> {
            // Thrown before `bytes` is touched, so a failed write leaves the earlier content in
            // place.
            if (failWrite) throw std::runtime_error("disk full");
            ++writes;
            bytes = std::move(data);
            // Makes the lambda a coroutine; without it there would be no task to return.
            co_return;
        };
    }
};

TEST(AppLanguage, FromNameIsExactWithPersianAsTheDefault) {
    EXPECT_EQ(ui::appLanguageFromName(QStringLiteral("system")), AppLanguage::system);
    EXPECT_EQ(ui::appLanguageFromName(QStringLiteral("en")), AppLanguage::en);
    EXPECT_EQ(ui::appLanguageFromName(QStringLiteral("fa")), AppLanguage::fa);
    // Neither case nor spaces are normalised, so "EN" and " en" count as unknown names and get the
    // same default as no name.
    EXPECT_EQ(ui::appLanguageFromName(QStringLiteral("EN")), AppLanguage::fa);
    EXPECT_EQ(ui::appLanguageFromName(QStringLiteral(" en")), AppLanguage::fa);
    EXPECT_EQ(ui::appLanguageFromName(std::nullopt), AppLanguage::fa);
}

TEST(LanguageStore, WritesCompactJsonAndReadsItBack) {
    // Going through the whole list brings a newly added language into the round trip without a
    // change here.
    for (AppLanguage language : ui::kAllAppLanguages) {
        MemoryFile file;
        ui::LanguageStore store(file.reader(), file.writer());
        runTask(store.write(language));
        EXPECT_EQ(*file.bytes, "{\"language\":\"" + ui::appLanguageName(language).toUtf8() + "\"}");
        EXPECT_EQ(runTask(store.read()), language);
    }
}

TEST(LanguageStore, EveryBadFileReadsAsPersian) {
    MemoryFile missing;
    // The temporary store lives to the end of the full expression, so it is still there while
    // `runTask` runs the coroutine that uses its functions.
    EXPECT_EQ(runTask(ui::LanguageStore(missing.reader(), missing.writer()).read()), AppLanguage::fa);
    MemoryFile failing;
    failing.failRead = true;
    EXPECT_EQ(runTask(ui::LanguageStore(failing.reader(), failing.writer()).read()), AppLanguage::fa);

    struct Case {
        QByteArray bytes;
        AppLanguage expected;
    };
    // The first three rows show that further members and white space are accepted. The others fail
    // at different steps: an unknown name, a value that is no string, a missing member, a root
    // that is no object, no bytes, an unclosed object and invalid text.
    const Case cases[] = {
        {"{\"language\":\"system\"}", AppLanguage::system},
        {"{\"language\":\"en\",\"other\":1}", AppLanguage::en},
        {" { \"language\" : \"en\" } ", AppLanguage::en},
        {"{\"language\":\"EN\"}", AppLanguage::fa},
        {"{\"language\":1}", AppLanguage::fa},
        {"{\"language\":null}", AppLanguage::fa},
        {"{\"language\":[\"en\"]}", AppLanguage::fa},
        {"{}", AppLanguage::fa},
        {"[\"en\"]", AppLanguage::fa},
        {"\"en\"", AppLanguage::fa},
        {"", AppLanguage::fa},
        {"{\"language\":\"en\"", AppLanguage::fa},
        {"{\"language\":\"\xff\xfe\"}", AppLanguage::fa},  // not UTF-8
    };
    for (const auto& c : cases) {
        MemoryFile file;
        file.bytes = c.bytes;
        EXPECT_EQ(runTask(ui::LanguageStore(file.reader(), file.writer()).read()), c.expected) << c.bytes.toStdString();
    }
}

TEST(LanguageStore, AFailedWriteReachesTheCaller) {
    MemoryFile file;
    file.failWrite = true;
    ui::LanguageStore store(file.reader(), file.writer());
    EXPECT_THROW(runTask(store.write(AppLanguage::en)), std::runtime_error);
}

TEST(NoticeStore, AcceptedOnlyForAnObjectWhoseMemberIsTrue) {
    MemoryFile missing;
    EXPECT_FALSE(runTask(ui::NoticeStore(missing.reader(), missing.writer()).accepted()));
    MemoryFile failing;
    failing.failRead = true;
    EXPECT_FALSE(runTask(ui::NoticeStore(failing.reader(), failing.writer()).accepted()));

    struct Case {
        QByteArray bytes;
        bool expected;
    };
    // 1 and the string "true" are refused because only a JSON boolean counts. `[true]` and a bare
    // true fail because the root must be an object, and the last row breaks off inside the value.
    const Case cases[] = {
        {"{\"accepted\":true}", true},
        {"{\"other\":0,\"accepted\":true}", true},
        {"{\"accepted\":false}", false},
        {"{\"accepted\":\"true\"}", false},
        {"{\"accepted\":1}", false},
        {"[true]", false},
        {"true", false},
        {"{}", false},
        {"", false},
        {"{\"accepted\":tru", false},
    };
    for (const auto& c : cases) {
        MemoryFile file;
        file.bytes = c.bytes;
        EXPECT_EQ(runTask(ui::NoticeStore(file.reader(), file.writer()).accepted()), c.expected)
            << c.bytes.toStdString();
    }
}

TEST(NoticeStore, AcceptWritesTheObjectAndReadsBackAccepted) {
    MemoryFile file;
    // Starting from content that does not parse shows that accepting replaces the file whatever it
    // held.
    file.bytes = QByteArray("garbage");
    ui::NoticeStore store(file.reader(), file.writer());
    EXPECT_FALSE(runTask(store.accepted()));
    runTask(store.accept());
    EXPECT_EQ(*file.bytes, "{\"accepted\":true}");
    EXPECT_TRUE(runTask(store.accepted()));
    // The store made earlier sees this change because its writer looks at the flag on each call.
    file.failWrite = true;
    EXPECT_THROW(runTask(store.accept()), std::runtime_error);
}

}  // namespace
