// Replays every input a fuzz target once failed on: each must now pass through the target
// without a crash, a sanitizer report or an exception the code is not documented to throw.
#include "fuzz/fuzz_target.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <exception>

namespace {

class Replay : public ::testing::TestWithParam<std::string> {};

TEST_P(Replay, KeptInputsPassCleanly) {
    const std::string name = GetParam();
    const auto target = vepra_fuzz::targets().at(name);
    const QDir dir(QStringLiteral(VEPRA_FUZZ_DIR "/") + QString::fromStdString(name) + QStringLiteral("/regressions"));
    const QStringList files = dir.entryList(QDir::Files, QDir::Name);
    for (const QString& file : files) {
        QFile f(dir.filePath(file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
        const QByteArray bytes = f.readAll();
        try {
            EXPECT_EQ(target(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                             static_cast<std::size_t>(bytes.size())),
                      0)
                << file.toStdString();
        } catch (const std::exception& e) {
            ADD_FAILURE() << file.toStdString() << ": " << e.what();
        } catch (...) {
            ADD_FAILURE() << file.toStdString() << ": an exception of another kind";
        }
    }
}

std::vector<std::string> targetNames() {
    std::vector<std::string> names;
    for (const auto& [name, target] : vepra_fuzz::targets()) names.push_back(name);
    return names;
}

INSTANTIATE_TEST_SUITE_P(Fuzz, Replay, ::testing::ValuesIn(targetNames()),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
