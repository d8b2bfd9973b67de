/*
 * Writes lines to standard output and messages to standard error while a progress line may be
 * standing on the terminal. Out and Error take that line away before they write, and Progress
 * rewrites it in place. They share progressWidth_, where 0 means that no progress line is on
 * screen.
 */
#include "Console.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

#include "report/Progress.h"

namespace cli {

namespace {

// Device and inode together identify a file, so descriptors opened separately still match; a
// failing fstat counts as different.
bool sameFile(std::FILE* a, std::FILE* b) {
    struct stat sa = {};
    struct stat sb = {};
    if (::fstat(::fileno(a), &sa) != 0 || ::fstat(::fileno(b), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void writeLine(std::FILE* file, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::fputc('\n', file);
    std::fflush(file);
}

}  // namespace

Console::Console(std::FILE* out, std::FILE* err)
    : out_(out),
      err_(err),
      errIsTerminal_(::isatty(::fileno(err)) == 1),
      outIsErr_(sameFile(out, err)) {}

void Console::Out(std::string_view line) {
    ClearProgress();
    writeLine(out_, line);
}

void Console::Error(std::string_view message) {
    ClearProgress();
    writeLine(err_, "zqpump: " + PlainLineBreaks(message));
}

void Console::Progress(std::string_view text) {
    if (!errIsTerminal_) return;
    std::string line = "\r" + std::string(text);
    // Blanks over what is left of a longer previous line.
    if (text.size() < progressWidth_) line += std::string(progressWidth_ - text.size(), ' ');
    std::fwrite(line.data(), 1, line.size(), err_);
    std::fflush(err_);
    // The blanks are not counted: a text of 20 characters and then one of 15 writes 5 blanks and
    // leaves 15 here.
    progressWidth_ = text.size();
}

// Progress leaves the width at 0 when standard error is no terminal, so no CR or blanks reach a
// file or pipe.
void Console::ClearProgress() {
    if (progressWidth_ == 0) return;
    std::string blank = "\r" + std::string(progressWidth_, ' ') + "\r";
    std::fwrite(blank.data(), 1, blank.size(), err_);
    std::fflush(err_);
    progressWidth_ = 0;
}

std::string ProgressText(const std::string& table, int percent, double rowsPerSecond,
                         double secondsLeft) {
    std::string text = table + "  " + std::to_string(percent) + "%  " +
                       std::to_string(std::llround(rowsPerSecond)) + " rows/s";
    const std::string left = rowsPerSecond > 0 ? report::MinutesSeconds(secondsLeft) : "";
    if (!left.empty()) text += "  " + left + " left";
    return text;
}

std::string PlainLineBreaks(std::string_view text) {
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            plain += '\n';
            // CR LF is one break: "a\r\nb" becomes "a\nb", without an empty line between.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            plain += text[i];
        }
    }
    return plain;
}

}  // namespace cli
