/*
 * Writes input files for a test, and cuts the program's standard output at its last summary line,
 * leaving out the time and rate that vary between runs.
 */
#include "ProgramFixture.h"

#include <fstream>
#include <regex>

namespace clitest {

std::string ProgramFixture::WriteFile(const std::string& file, const std::string& text) const {
    std::string path = PathIn(file);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

Report SplitSummary(const std::string& out) {
    static const std::regex line(
        R"((Summary: [^\n]*errors? ignored[^\n]*); \d+\.\d\d s, \d+ rows/s\n)");
    const auto at = out.rfind("Summary: ");
    std::smatch match;
    const std::string last = at == std::string::npos ? std::string() : out.substr(at);
    // Empty output, a summary inside a line and text after the summary all end here.
    if (at == std::string::npos || (at > 0 && out[at - 1] != '\n') ||
        !std::regex_match(last, match, line))
        return {out, "<no summary line>"};
    return {out.substr(0, at), match[1].str()};
}

}  // namespace clitest
