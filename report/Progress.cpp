/*
 * Turns a table's row count and a steady clock into a rate, a time left and the texts of a
 * progress bar. The rate is the average since Start, and the time left is the rows still to come
 * divided by it. An unknown rate travels on as infinity, which MinutesSeconds turns into an empty
 * text, and the bar then leaves the time out.
 */
#include "Progress.h"

#include <algorithm>
#include <cmath>

namespace report {

void TTableProgress::Start(std::int64_t totalRows) {
    start_ = Clock::now();
    total_ = totalRows;
}

double TTableProgress::RowsPerSecond(std::int64_t done) const {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    return elapsed > 0 ? static_cast<double>(done) / elapsed : 0;
}

double TTableProgress::SecondsLeft(std::int64_t done) const {
    const double rate = RowsPerSecond(done);
    if (rate <= 0) return INFINITY;
    // More rows done than were counted give 0 seconds, not a negative time.
    return static_cast<double>(std::max<std::int64_t>(total_ - done, 0)) / rate;
}

std::string MinutesSeconds(double seconds) {
    if (!std::isfinite(seconds)) return "";
    // Rounded before it is split, so 59.6 becomes 60 and shows as 1:00, not 0:60.
    const long long s = std::llround(std::max(seconds, 0.0));
    const long long sec = s % 60;
    return std::to_string(s / 60) + ":" + (sec < 10 ? "0" : "") + std::to_string(sec);
}

std::vector<std::string> ProgressBarTexts(std::int64_t done, std::int64_t total,
                                          double rowsPerSecond, double secondsLeft) {
    const std::string rows = std::to_string(done) + " of " + std::to_string(total) + " rows";
    const std::string rate = rows + ", " + std::to_string(std::llround(rowsPerSecond)) + " rows/s";
    const std::string left = rowsPerSecond > 0 ? MinutesSeconds(secondsLeft) : "";
    if (left.empty()) return {rate, rows};
    return {rate + ", " + left + " left", rate, rows};
}

std::string ProgressBarText(const std::string& table, std::int64_t done, std::int64_t total,
                            double rowsPerSecond, double secondsLeft) {
    return table + ": " + ProgressBarTexts(done, total, rowsPerSecond, secondsLeft).front();
}

}  // namespace report
