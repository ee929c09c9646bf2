#pragma once

#ifdef _WIN32
#include <gtest/gtest.h>

namespace testing_support {

// Windows has no limit on the size of the files a process writes, so a write cannot be made to
// fail halfway there: the cases that need one begin with this and are skipped on Windows.
#define VEPRA_NEEDS_FILE_SIZE_LIMIT() GTEST_SKIP() << "Windows has no per-process file size limit"

// Compiles the skipped cases; limits nothing.
class FileSizeLimit {
public:
    using Size = unsigned long long;
    explicit FileSizeLimit(Size) {}
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
};

}  // namespace testing_support
#else
#include <csignal>
#include <sys/resource.h>

#define VEPRA_NEEDS_FILE_SIZE_LIMIT() (void)0

namespace testing_support {

// While alive, no file this process writes may grow beyond `bytes`: writes past it fail with
// EFBIG (the signal that would kill the process is ignored). Root is bound by it too, so tests
// can make a real write fail halfway without touching permissions.
class FileSizeLimit {
public:
    using Size = rlim_t;
    explicit FileSizeLimit(Size bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

}  // namespace testing_support
#endif
