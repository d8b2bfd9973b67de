#pragma once
// Standard output, standard error and the progress line that shares the
// terminal with them.

#include <cstdio>
#include <string>
#include <string_view>

namespace cli {

class Console {
public:
    Console(std::FILE* out, std::FILE* err);
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // One line to standard output, flushed so that a reader of a pipe or a
    // file sees it as it happens. The text is written as it is.
    void Out(std::string_view line);
    // One message to standard error: "zqpump: " and the text, with line
    // breaks of any kind made plain LF so that a lone CR cannot overwrite
    // the line on a terminal.
    void Error(std::string_view message);
    // Whether a line written to standard output already reaches the same
    // file as standard error (a terminal, or 2>&1).
    bool OutIsErr() const noexcept { return outIsErr_; }

    // The progress line: on standard error, rewritten in place, and only
    // when standard error is a terminal.
    void Progress(std::string_view text);
    void ClearProgress();

private:
    std::FILE* out_;
    std::FILE* err_;
    bool errIsTerminal_;
    bool outIsErr_;
    std::size_t progressWidth_ = 0;  // characters of the progress line on screen
};

// "ORDERS  42%  1234 rows/s  0:07 left"
std::string ProgressText(const std::string& table, int percent, double rowsPerSecond,
                         double secondsLeft);

// Line breaks of any kind (CR LF, CR, LF) as LF.
std::string PlainLineBreaks(std::string_view text);

}  // namespace cli
