#pragma once
// The lines that open and close a run in the log file, so that the runs
// appended to one file can be told apart: when, what into what, with which
// choices, and how the run ended.

#include <chrono>
#include <string>

#include "RunChoices.h"
#include "RunStop.h"

namespace report {

// "Run 2026-12-16 10:20:31: /tmp/a.fdb -> /tmp/b.fdb; commit every 500 rows,
// verify": `when` in local time, then each choice that differs from a
// default-constructed TRunChoices, in the order of TRunChoices ("default
// choices" when none does).
std::string RunStartLine(const std::string& source, const std::string& target,
                         const TRunChoices& choices, std::chrono::system_clock::time_point when);

// "Summary: the run failed: MESSAGE", the lines of the message joined into one.
std::string FailedSummaryLine(const std::string& message);
// "Summary: the run was stopped: interrupted by ...; work since the last
// commit was undone", on one line; `e` is what ended the stopped run.
std::string StoppedSummaryLine(const ib::Exception& e);

}  // namespace report
