#pragma once
// How many rows a statement that works through a table in pieces takes at
// once: long enough to pay for the statement, short enough that a stop,
// which makes the engine undo the piece under way, waits well under a
// second for it. Sized anew from the time the last piece took.

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace pump {

class TPieceSize {
public:
    static constexpr std::int32_t kFirstRows = 20000;
    static constexpr std::int32_t kFewestRows = 1000;
    static constexpr std::int32_t kMostRows = 1000000;
    static constexpr double kSeconds = 0.4;

    explicit TPieceSize(std::int32_t rows = kFirstRows) : rows_(rows) {}

    std::int32_t Rows() const noexcept { return rows_; }
    // The last piece of Rows() rows took `elapsed`. At most twice as many at
    // once: a piece that ran in a warm cache says little of one twice as long.
    void Took(std::chrono::steady_clock::duration elapsed) noexcept {
        const double seconds = std::chrono::duration<double>(elapsed).count();
        const double wanted = rows_ * kSeconds / std::max(seconds, 0.001);
        const double bounded = std::clamp(wanted, rows_ / 4.0, rows_ * 2.0);
        rows_ = std::clamp(static_cast<std::int32_t>(bounded), kFewestRows, kMostRows);
    }

private:
    std::int32_t rows_;
};

}  // namespace pump
