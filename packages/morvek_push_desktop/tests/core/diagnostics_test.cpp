/*
 * Pins how SdkDiagnostics counts failures, by code and by "code:reason" with an optional ".port",
 * and how the counts travel. count() adds to both maps and writes them to the store under
 * "diagnostics", snapshot() turns them into two header values, and acknowledge() takes a sent
 * snapshot off again. The cases work on in-memory stores, so what was saved can be read back
 * directly. The last case is separate and checks the reason chosen for each kind of exception.
 */
#include "morvek_push_desktop/broker/failures.h"
#include "morvek_push_desktop/core/diagnostics.h"
#include "morvek_push_desktop/core/store.h"

#include <gtest/gtest.h>

#include <new>

using morvek_push::DesktopPushStore;
using morvek_push::Json;
using morvek_push::SdkDiagnostics;

TEST(SdkDiagnostics, CountsCodesAndReasonsWithinTheLimits) {
    auto store = DesktopPushStore::inMemory();
    SdkDiagnostics diag(store);
    // Codes 1000 to 1015 fill the sixteen places. A seventeenth is dropped together with its
    // reason, but a code that already has a place still goes up, so 1000 ends at 2.
    for (int code = 1000; code < 1016; ++code) diag.count(code, QStringLiteral("other"));
    diag.count(1016, QStringLiteral("timeout"));  // the 17th code
    diag.count(1000, QStringLiteral("other"));
    EXPECT_EQ(diag.codes().size(), 16u);
    EXPECT_EQ(diag.codes().count("1016"), 0u);
    EXPECT_EQ(diag.reasons().count("1016:timeout"), 0u);
    EXPECT_EQ(diag.codes().at("1000"), 2);
    EXPECT_EQ(diag.reasons().at("1000:other"), 2);

    SdkDiagnostics badReasons(DesktopPushStore::inMemory());
    badReasons.count(1005, QStringLiteral("Cert"));
    // This reason is 21 characters long, and the one before it has a capital letter. Both are
    // refused as reasons while their code is still counted, which gives three counts of 1005 but a
    // single reason.
    badReasons.count(1005, QStringLiteral("a23456789012345678901"));
    badReasons.count(1005, QStringLiteral("cert"), 8883);
    EXPECT_EQ(badReasons.codes().at("1005"), 3);
    EXPECT_EQ(badReasons.reasons(), (std::map<std::string, int>{{"1005:cert.8883", 1}}));
}

TEST(SdkDiagnostics, ValuesStopAt9999AndLoadClamped) {
    auto store = DesktopPushStore::inMemory();
    // On loading, 0, -3 and the text "x" are dropped, 12000 is cut to 9999 and 2.7 becomes 2.
    store->set("diagnostics",
               Json::parse(R"({"codes":{"1000":9998,"1001":0,"1002":-3,"1003":"x","1004":12000,"1005":2.7},
                                             "reasons":{"1000:other":1}})"));
    SdkDiagnostics diag(store);
    // The first count takes 1000 from 9998 to 9999 and the second leaves it there. The reason has
    // its own limit and goes from 1 to 3.
    diag.count(1000, QStringLiteral("other"));
    diag.count(1000, QStringLiteral("other"));
    EXPECT_EQ(diag.codes(), (std::map<std::string, int>{{"1000", 9999}, {"1004", 9999}, {"1005", 2}}));
    // Saving writes the cleaned maps, so the dropped entries are gone from the store too.
    EXPECT_EQ(*store->get("diagnostics"),
              Json::parse(R"({"codes":{"1000":9999,"1004":9999,"1005":2},"reasons":{"1000:other":3}})"));
}

TEST(SdkDiagnostics, SnapshotHeadersAndTheReasonsLengthCap) {
    SdkDiagnostics diag(DesktopPushStore::inMemory());
    // With nothing counted there is no snapshot, as opposed to one with empty headers.
    EXPECT_FALSE(diag.snapshot());
    for (int i = 0; i < 3; ++i) diag.count(1001, QStringLiteral("timeout"), 8883);
    diag.count(1400, QStringLiteral("http503"));
    auto snap = diag.snapshot();
    ASSERT_TRUE(snap);
    EXPECT_EQ(*snap->headerValue(), QStringLiteral("1001=3 1400=1"));
    EXPECT_EQ(*snap->reasonsValue(), QStringLiteral("1001:timeout.8883=3 1400:http503=1"));

    // Entries of 33 characters: eleven take 373 with their separators, a twelfth would pass 400.
    SdkDiagnostics longer(DesktopPushStore::inMemory());
    for (int i = 0; i < 14; ++i) {
        // Each pass makes a new reason, "r00_..." to "r13_...", under the one code 1000. An entry
        // is "1000:" (5), the reason (20), ".10000" (6) and "=1" (2), so 33 characters.
        longer.count(1000, QStringLiteral("r%1_aaaaaaaaaaaaaaaa").arg(i, 2, 10, QLatin1Char('0')), 10000 + i);
    }
    auto cut = longer.snapshot();
    ASSERT_TRUE(cut);
    // Eleven entries and ten separators make 11 x 33 + 10 = 373, and a twelfth would make 407.
    EXPECT_EQ(cut->reasons.size(), 11u);
    EXPECT_EQ(cut->codes.size(), 1u);
    EXPECT_LE(cut->reasonsValue()->size(), 400);
}

TEST(SdkDiagnostics, AcknowledgeSubtractsOnlyWhatWasSent) {
    auto store = DesktopPushStore::inMemory();
    SdkDiagnostics diag(store);
    for (int i = 0; i < 3; ++i) diag.count(1001, QStringLiteral("timeout"));
    diag.count(1002, QStringLiteral("eof"));
    auto snap = *diag.snapshot();
    // These two come after the snapshot and must outlive its acknowledgement: 1001 stands at 5,
    // less the 3 sent, leaves 2. 1002 drops to 0 and its entry disappears.
    diag.count(1001, QStringLiteral("timeout"));
    diag.count(1001, QStringLiteral("timeout"));
    diag.acknowledge(snap);
    EXPECT_EQ(diag.codes(), (std::map<std::string, int>{{"1001", 2}}));
    EXPECT_EQ(diag.reasons(), (std::map<std::string, int>{{"1001:timeout", 2}}));
    diag.acknowledge(*diag.snapshot());
    EXPECT_TRUE(diag.codes().empty());
    // Once the last count is gone the key is removed from the store, not left there with empty
    // maps.
    EXPECT_FALSE(store->get("diagnostics"));
}

TEST(SdkDiagnostics, ADamagedStoredValueFailsTheFirstLoadOnly) {
    auto store = DesktopPushStore::inMemory();
    store->set("diagnostics", Json("nonsense"));
    SdkDiagnostics diag(store);
    // The bad value is reported once. The next call starts from empty counts, and the first
    // count() after that overwrites what was stored.
    EXPECT_THROW(diag.snapshot(), foundation::FormatException);
    EXPECT_FALSE(diag.snapshot());
    diag.count(1000, QStringLiteral("other"));
    EXPECT_EQ(*store->get("diagnostics"), Json::parse(R"({"codes":{"1000":1},"reasons":{"1000:other":1}})"));
}

TEST(SdkDiagnostics, ReasonOfClassifiesFailures) {
    using morvek_push::PushSocketException;
    using morvek_push::TlsException;
    struct Case {
        std::exception_ptr failure;
        const char* reason;
    };
    // For a TlsException the text decides first between "cert" and the rest, then the flag between
    // "tls_handshake" and "tls". The socket numbers are Winsock error codes. Without a code, the
    // "Failed host lookup" text still gives "dns". An exception of no listed kind ends as "other".
    const Case cases[] = {
        {std::make_exception_ptr(foundation::TimeoutException(QStringLiteral("t"))), "timeout"},
        {std::make_exception_ptr(TlsException(QStringLiteral("x CERTIFICATE_VERIFY_FAILED"), true)), "cert"},
        {std::make_exception_ptr(TlsException(QStringLiteral("bad"), true)), "tls_handshake"},
        {std::make_exception_ptr(TlsException(QStringLiteral("bad"), false)), "tls"},
        {std::make_exception_ptr(PushSocketException(QStringLiteral("s"), 10051)), "noroute"},
        {std::make_exception_ptr(PushSocketException(QStringLiteral("s"), 10054)), "reset"},
        {std::make_exception_ptr(PushSocketException(QStringLiteral("s"), 10060)), "timeout"},
        {std::make_exception_ptr(PushSocketException(QStringLiteral("s"), 10061)), "refused"},
        {std::make_exception_ptr(PushSocketException(QStringLiteral("s"), 11001)), "dns"},
        {std::make_exception_ptr(PushSocketException(QStringLiteral("Failed host lookup: x"), std::nullopt)), "dns"},
        {std::make_exception_ptr(foundation::SocketException(QStringLiteral("s"))), "socket"},
        {std::make_exception_ptr(foundation::FormatException(QStringLiteral("f"))), "parse"},
        {std::make_exception_ptr(foundation::StateError(QStringLiteral("s"))), "state"},
        {std::make_exception_ptr(foundation::RangeError::index(3, 2)), "arg"},
        {std::make_exception_ptr(std::bad_alloc()), "oom"},
        {std::make_exception_ptr(std::runtime_error("x")), "other"},
    };
    for (const auto& c : cases) EXPECT_EQ(SdkDiagnostics::reasonOf(c.failure), QString::fromLatin1(c.reason));
}
