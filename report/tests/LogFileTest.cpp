/*
 * Pins the exact bytes that AppendLine leaves on disk and the exact wording of some status lines.
 * The log tests write below a temporary folder and compare the file's whole content, so damage to
 * earlier lines fails them as surely as a wrong last line. The last test touches no file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "TestDatabase.h"
#include "ib/Exception.h"
#include "report/LogFile.h"
#include "report/StatusLines.h"

namespace {

// Binary mode keeps each CR and LF as stored, which these tests are about. A file that cannot be
// opened reads as an empty string.
std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(LogFile, CreatesAMissingFileAndOnlyEverExtendsIt) {
    zqtest::TempDir dir;
    const auto file = dir.path() / "pump.log";
    report::AppendLine(file.string(), report::TableLine("ORDERS"));
    EXPECT_EQ(contents(file), "Table ORDERS\r\n");
    // Row values may be in it: nobody but its owner reads it.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // The temporary stream closes at the end of this statement, so its bytes are in the file
    // before the next AppendLine.
    std::ofstream(file, std::ios::binary | std::ios::app) << "kept\r\n";
    // The statement brings its own CRLF and AppendLine adds another, hence the blank line expected
    // below.
    report::AppendLine(file.string(), report::SQLLine("dbsTarget", "DELETE FROM ORDERS\r\n"));
    report::AppendLine(file.string(), report::ErrorLine(""));
    report::AppendLine(file.string(), "\xE4\xF6 bytes as held");
    EXPECT_EQ(contents(file),
              "Table ORDERS\r\nkept\r\n   SQL dbsTarget: DELETE FROM ORDERS\r\n\r\n   ERROR: \r\n"
              "\xE4\xF6 bytes as held\r\n");
}

TEST(LogFile, EveryLineEndsWithCrLf) {
    zqtest::TempDir dir;
    const auto file = dir.path() / "pump.log";
    // In turn: a message of two lines, lone LFs at the start, middle and end, and text that
    // already has CRLF, which must not become CR CR LF. Each gets one more CRLF at its end.
    const std::pair<std::string, std::string> cases[] = {
        {report::ErrorLine("violation of PRIMARY or UNIQUE KEY constraint \"INTEG_2\"\nProblematic "
                           "key value is (\"ID\" = 1) (Record 1 of 2)"),
         "   ERROR: violation of PRIMARY or UNIQUE KEY constraint \"INTEG_2\"\r\nProblematic key "
         "value is (\"ID\" = 1) (Record 1 of 2)\r\n"},
        {"\nfirst\n\nlast\n", "\r\nfirst\r\n\r\nlast\r\n\r\n"},
        {"SELECT *\r\nFROM A\r\n", "SELECT *\r\nFROM A\r\n\r\n"},
    };
    // Grows with the file, since every case is appended to the same one.
    std::string expected;
    for (const auto& [line, bytes] : cases) {
        report::AppendLine(file.string(), line);
        expected += bytes;
        EXPECT_EQ(contents(file), expected) << line;
    }
}

TEST(LogFile, UnwritablePlacesGiveAnErrorNamingTheFile) {
    zqtest::TempDir dir;
    // A link planted where the log goes, to a file of this user's.
    const auto planted = dir.path() / "planted.log";
    std::ofstream(dir.path() / "precious") << "kept\n";
    std::filesystem::create_symlink(dir.path() / "precious", planted);
    // A missing folder, a folder in place of a file, an empty path and the link must each be
    // refused.
    const std::string cases[] = {(dir.path() / "no-such-folder" / "pump.log").string(),
                                 dir.path().string(), "", planted.string()};
    for (const auto& path : cases) {
        try {
            report::AppendLine(path, "line");
            FAIL() << path;
        } catch (const ib::Exception& e) {
            EXPECT_NE(e.Message.find("log file"), std::string::npos) << e.Message;
            // Searching for an empty path would always succeed and prove nothing.
            if (!path.empty()) {
                EXPECT_NE(e.Message.find(path), std::string::npos) << e.Message;
            }
        }
    }
    // The link must be refused before anything is written through it, so the file behind it keeps
    // its content.
    EXPECT_EQ(contents(dir.path() / "precious"), "kept\n");
}

TEST(StatusLines, TextsAreExact) {
    EXPECT_EQ(report::TableLine("A B"), "Table A B");
    EXPECT_EQ(report::SQLLine("dbsSource", "SELECT * FROM A\r\n"),
              "   SQL dbsSource: SELECT * FROM A\r\n");
    EXPECT_EQ(report::ErrorLine("boom"), "   ERROR: boom");
    EXPECT_EQ(report::RecordsInputLine(0), "   0 records input.");
    EXPECT_EQ(report::RecordsOutputLine(1234567), "   1234567 records output.");
}

}  // namespace
