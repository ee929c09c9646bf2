#pragma once

#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

#include <string>

// The real route files, tiles and styles some tests read lie outside the repository, in the folder
// the build was configured with (VEPRA_CORPUS_DIR, set for every test program).
#ifndef VEPRA_CORPUS_DIR
#error "VEPRA_CORPUS_DIR names the shared corpus folder"
#endif

namespace testing_support {

inline bool corpusPresent() { return QFileInfo(QStringLiteral(VEPRA_CORPUS_DIR)).isDir(); }

inline std::string corpusMissing() {
    return "no shared corpus at " VEPRA_CORPUS_DIR
           " (put shared/corpus beside the checkout or configure with "
           "-DVEPRA_CORPUS_DIR=<folder>)";
}

}  // namespace testing_support

// First in a test (or a fixture's SetUp) that reads the corpus: without it the test is skipped
// with one line naming the folder looked for.
#define VEPRA_SKIP_WITHOUT_CORPUS()                                                                  \
    do {                                                                                             \
        if (!::testing_support::corpusPresent()) GTEST_SKIP() << ::testing_support::corpusMissing(); \
    } while (false)
