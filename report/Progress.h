#pragma once
// How far one table's copy has come, how fast it goes and how long it will
// take yet, as both front ends show it while a table is copied.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace report {

class TTableProgress {
public:
    // The table begins: the clock starts from here.
    void Start(std::int64_t totalRows = 0);
    // The rows counted for the table, once known.
    void SetTotal(std::int64_t totalRows) noexcept { total_ = totalRows; }
    // Rows per second since Start, with `done` rows copied.
    double RowsPerSecond(std::int64_t done) const;
    // Seconds left at that rate; infinity while the rate is unknown.
    double SecondsLeft(std::int64_t done) const;
    std::int64_t Total() const noexcept { return total_; }

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point start_ = Clock::now();
    std::int64_t total_ = 0;
};

// "m:ss" of whole seconds (negative as 0); "" when not finite.
std::string MinutesSeconds(double seconds);

// A bar's texts, longest first, for the longest that fits to be shown:
// "1200 of 5000 rows, 2400 rows/s, 0:02 left" (while the time left is
// known), "1200 of 5000 rows, 2400 rows/s", "1200 of 5000 rows".
std::vector<std::string> ProgressBarTexts(std::int64_t done, std::int64_t total,
                                          double rowsPerSecond, double secondsLeft);

// "ORDERS: 1200 of 5000 rows, 2400 rows/s, 0:02 left" (without the time
// left while it is unknown).
std::string ProgressBarText(const std::string& table, std::int64_t done, std::int64_t total,
                            double rowsPerSecond, double secondsLeft);

}  // namespace report
