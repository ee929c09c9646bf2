#pragma once

#include "features/toolchain/data/process_runner.h"

namespace testing_support {

// A runner that can start nothing: every start and run fails as a missing program would.
class NoRunner : public vepra::ProcessRunner {
public:
    QCoro::Task<std::unique_ptr<vepra::RunningProcess>> start(QString e, QStringList a) override {
        throw vepra::ProcessStartException(e, a, "no", 0);
        co_return std::unique_ptr<vepra::RunningProcess>();
    }
    QCoro::Task<vepra::ProcessResult> run(QString e, QStringList a, std::optional<std::chrono::milliseconds>) override {
        throw vepra::ProcessStartException(e, a, "no", 0);
        co_return vepra::ProcessResult{};
    }
};

}  // namespace testing_support
