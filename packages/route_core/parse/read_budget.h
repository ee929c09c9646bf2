#pragma once

#include <cstddef>
#include <cstdint>

namespace route_core::parse {

// What a read may keep in memory (points, stops, names, parsed values), counted as it is kept,
// so that a small hostile file fails with a clear message instead of exhausting memory.
class ReadBudget {
public:
    explicit ReadBudget(std::int64_t bytes) : limit_(bytes), left_(bytes) {}
    // For a file already in memory: many times its size, more than any real route file needs.
    static ReadBudget forText(std::size_t textBytes) {
        return ReadBudget(static_cast<std::int64_t>(textBytes) * 16 + (std::int64_t{64} << 20));
    }

    // Throws RouteParseException "This file is too large to read" once more is kept than allowed.
    void charge(std::int64_t bytes) {
        left_ -= bytes;
        if (left_ < 0) exceeded();
    }
    std::int64_t limit() const { return limit_; }

private:
    [[noreturn]] void exceeded() const;

    std::int64_t limit_;
    std::int64_t left_;
};

}  // namespace route_core::parse
