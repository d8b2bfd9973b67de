// Text moved between character sets: NONE text read in a named set arrives
// as the same characters in a UTF8 target; what cannot be converted is a
// field error or is replaced and counted; bytes of OCTETS and binary blobs
// never change; verification compares the text as characters.
#include <map>

#include "PumpFixture.h"

namespace pumptest {
namespace {

using namespace pump;
using Lines = std::vector<std::string>;

// An old database without character sets, holding WIN1252 bytes.
const Lines kNoneSource = {
    "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, C CHAR(6), V VARCHAR(20), B BLOB SUB_TYPE TEXT, "
    "O VARCHAR(4) CHARACTER SET OCTETS, BB BLOB SUB_TYPE BINARY, L VARCHAR(4), "
    "BW BLOB SUB_TYPE TEXT CHARACTER SET WIN1252)"};
// Its new home in UTF8; L stays in a set without the euro sign. BW is
// declared WIN1252 in the source.
const Lines kUtf8Target = {
    "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, C CHAR(6) CHARACTER SET UTF8, V VARCHAR(20) CHARACTER SET "
    "UTF8, B BLOB SUB_TYPE TEXT CHARACTER SET UTF8, O VARCHAR(4) CHARACTER SET OCTETS, BB BLOB SUB_TYPE BINARY, "
    "L VARCHAR(4) CHARACTER SET ISO8859_1, BW BLOB SUB_TYPE TEXT CHARACTER SET UTF8)"};
// "éè", "Näïve €", "ÄÖÜß€" + 9,000 x (streamed) and "Ä€" (small enough to
// travel inline), and bytes that no set reads.
const Lines kGoodRows = {
    "INSERT INTO T (ID, C, V, B, O, BB, L) VALUES (1, x'E9E8', x'4EE4EF76652080', "
    "CAST(x'C4D6DCDF80' AS BLOB SUB_TYPE TEXT) || LPAD('', 9000, 'x'), x'80810000', x'8081FF00', x'E4')",
    "INSERT INTO T (ID, B, BW) VALUES (2, CAST(x'C480' AS BLOB SUB_TYPE TEXT), _WIN1252 x'C480')"};
const std::string kLongTail(9000, 'x');
const Lines kGoodTarget = {"1|éè|Näïve €|ÄÖÜß€" + kLongTail + "|" + std::string("\x80\x81\0\0", 4) +
                               "|" + std::string("\x80\x81\xFF\0", 4) + "|\xE4|<null>",
                           "2|<null>|<null>|Ä€|<null>|<null>|<null>|Ä€"};
const char* const kTargetRows = "SELECT ID, TRIM(C), V, B, O, BB, L, BW FROM T ORDER BY ID";

class CharSets : public PumpFixture, public testing::WithParamInterface<zqtest::Access> {
protected:
    void MakeMigration(const Lines& rows) {
        Make(kNoneSource, rows, GetParam());
        target.reset();
        target = std::make_unique<zqtest::TestDatabase>(dir, "target.fdb", kUtf8Target, GetParam());
        pump.TableNames() = {"T"};
        pump.SetOptions(CopyOnly());
        pump.SetSourceCharSet("win1252");
        RecordEvents();
    }
};

TEST_P(CharSets, NoneTextReadAsWin1252ArrivesAsTheSameCharactersOnEveryPath) {
    if (GetParam() == zqtest::Access::Server && !zqtest::ServerConfigured())
        GTEST_SKIP() << "needs the server (ZQ_TEST_SERVER=1)";
    MakeMigration(kGoodRows);
    const TKOVIBDataPumpPlan plan = pump.Plan();
    ASSERT_EQ(plan.Tables.size(), 1u);
    EXPECT_EQ(plan.Tables[0].ColumnsInSourceCharSet, (Lines{"C", "V", "B", "L"}));
    EXPECT_NE(plan.Tables[0].Transfer, tmServer);  // the bytes are checked on the client

    for (const char* connectionSet : {"", "UTF8"}) {
        for (TKOVIBDataPumpTransferMode mode : {tmRows, tmBlocks, tmAuto}) {
            SCOPED_TRACE(std::string("connection set '") + connectionSet + "', path " +
                         std::to_string(mode));
            events.clear();
            pump.SetConnectionCharSet(connectionSet);
            pump.SetTransferMode(mode);
            pump.Execute();
            EXPECT_TRUE(Events("error ").empty()) << testing::PrintToString(events);
            EXPECT_EQ(target->rows(kTargetRows), kGoodTarget);
            const std::vector<TKOVIBDataPumpTableCheck> checks = pump.Verify();
            ASSERT_EQ(checks.size(), 1u);
            EXPECT_TRUE(checks[0].Identical) << checks[0].FirstDifference;
        }
    }
    // A changed character reads as a difference, though the bytes' lengths agree.
    target->exec("UPDATE T SET V = _UTF8 'Näïve $' WHERE ID = 1");
    EXPECT_EQ(pump.Verify().at(0).FirstDifference, "ID=1");
}

INSTANTIATE_TEST_SUITE_P(Access, CharSets,
                         testing::Values(zqtest::Access::Embedded, zqtest::Access::Server),
                         AccessName);

class CharSetErrors : public CharSets {};

// 0x81 has no character in WIN1252 (the engine would make it U+0000); the
// euro sign has none in ISO8859_1.
const Lines kBadRows = {"INSERT INTO T (ID, V) VALUES (1, x'418142')",
                        "INSERT INTO T (ID, B) VALUES (2, CAST(x'616281' AS BLOB SUB_TYPE TEXT))",
                        "INSERT INTO T (ID, V, L) VALUES (3, 'ok', x'80')"};

// Each table's rows named for their replaced characters, as "n|key|columns".
Lines NamedRows(const TKOVIBDataPump& pump) {
    Lines rows;
    for (const auto& row : pump.ReplacedRows()) {
        std::string columns;
        for (const auto& column : row.Columns) columns += (columns.empty() ? "" : ",") + column;
        rows.push_back(std::to_string(row.Record) + "|" + row.Key + "|" + columns);
    }
    return rows;
}

TEST_P(CharSetErrors, ValuesThatCannotBeConvertedAreFieldErrorsOrReplacedAndCounted) {
    MakeMigration(kBadRows);
    std::int64_t replaced = -1;
    Lines named;
    pump.OnTableEnd = [&](TKOVIBDataPump& p) {
        replaced = p.CharactersReplaced();
        named = NamedRows(p);
        EXPECT_EQ(p.RowsWithReplacements(), static_cast<std::int64_t>(named.size()));
    };
    for (TKOVIBDataPumpTransferMode mode : {tmRows, tmBlocks}) {
        SCOPED_TRACE("path " + std::to_string(mode));
        pump.SetTransferMode(mode);
        pump.SetReplacementCharacter("");
        events.clear();
        pump.Execute();
        const Lines errors = Events("error ");
        ASSERT_EQ(errors.size(), 3u) << testing::PrintToString(events);
        EXPECT_EQ(
            errors[0],
            "error 2 Byte 0x81 at byte 2 is not a character of WIN1252 (Record 1 of 3, Field V)");
        EXPECT_EQ(
            errors[1],
            "error 2 Byte 0x81 at byte 3 is not a character of WIN1252 (Record 2 of 3, Field B)");
        EXPECT_TRUE(errors[2].starts_with("error 2 ")) << errors[2];
        EXPECT_NE(errors[2].find("Cannot transliterate"), std::string::npos) << errors[2];
        EXPECT_NE(errors[2].find("(Record 3 of 3, Field L, IBErrorCode "), std::string::npos)
            << errors[2];
        // Let pass, the field goes in as NULL and the rest of the row arrives.
        EXPECT_EQ(
            target->rows("SELECT ID, V, B, L FROM T ORDER BY ID"),
            (Lines{"1|<null>|<null>|<null>", "2|<null>|<null>|<null>", "3|ok|<null>|<null>"}));
        EXPECT_EQ(replaced, 0);
        EXPECT_TRUE(named.empty());

        pump.SetReplacementCharacter("?");
        events.clear();
        pump.Execute();
        EXPECT_TRUE(Events("error ").empty()) << testing::PrintToString(events);
        EXPECT_EQ(target->rows("SELECT ID, V, B, L FROM T ORDER BY ID"),
                  (Lines{"1|A?B|<null>|<null>", "2|<null>|ab?|<null>", "3|ok|<null>|?"}));
        EXPECT_EQ(replaced, 3);
        // A byte the set lacks, and a character the target column's set lacks.
        EXPECT_EQ(named, (Lines{"1|ID = 1|V", "2|ID = 2|B", "3|ID = 3|L"}));
        // What was replaced is not what the source holds.
        EXPECT_FALSE(pump.Verify().at(0).Identical);
    }
}

// NONE text read as UTF8 whose bytes are not all UTF-8: the engine refuses
// the row, the pump names the column and, asked to, replaces the bytes.
TEST_P(CharSetErrors, MalformedTextInAMultiByteSetIsNamedOrReplacedInTextAndBlobs) {
    MakeMigration(
        {"INSERT INTO T (ID, V, B) VALUES (1, x'41FF42', CAST(x'61C3A4FF' AS BLOB SUB_TYPE TEXT))"});
    pump.SetSourceCharSet("UTF8");
    std::int64_t replaced = -1;
    pump.OnTableEnd = [&](TKOVIBDataPump& p) { replaced = p.CharactersReplaced(); };
    pump.Execute();
    const Lines errors = Events("error ");
    ASSERT_EQ(errors.size(), 2u) << testing::PrintToString(events);
    EXPECT_NE(errors[0].find("Malformed string (Record 1 of 1, Field V, "), std::string::npos)
        << errors[0];
    EXPECT_NE(errors[1].find("Malformed string (Record 1 of 1, Field B, "), std::string::npos)
        << errors[1];
    EXPECT_EQ(target->rows("SELECT ID, V, B FROM T"), Lines{"1|<null>|<null>"});

    pump.SetReplacementCharacter("?");
    events.clear();
    pump.Execute();
    EXPECT_TRUE(Events("error ").empty()) << testing::PrintToString(events);
    EXPECT_EQ(target->rows("SELECT ID, V, B FROM T"), Lines{"1|A?B|aä?"});
    EXPECT_EQ(replaced, 2);
}

// U+FFFD is no character of WIN1252: it cannot stand in for a byte, so the
// value goes as UTF-8, into columns whose set holds it; a run whose target
// has one that cannot is refused before it starts.
TEST_P(CharSetErrors, AReplacementOutsideTheSourceSetGoesIntoColumnsThatHoldIt) {
    MakeMigration(kBadRows);
    const std::string fffd = "\xEF\xBF\xBD";
    pump.SetReplacementCharacter(fffd);
    try {
        pump.Execute();
        ADD_FAILURE() << "the run started";
    } catch (const ECheckError& e) {
        EXPECT_EQ(e.Message, "The replacement character " + fffd +
                                 " is not a character of WIN1252, and target column T.L cannot "
                                 "hold it");
    }
    EXPECT_EQ(target->count("T"), 0);

    // Without the ISO8859_1 column; and a table without a primary key whose
    // every row has a byte replaced.
    target->exec(Lines{"ALTER TABLE T DROP L", "CREATE TABLE N (V VARCHAR(5) CHARACTER SET UTF8)"});
    source->exec(Lines{"CREATE TABLE N (V VARCHAR(5))",
                       "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 103) DO BEGIN "
                       "INSERT INTO N VALUES (x'4181'); I = I + 1; END END"});
    pump.TableNames() = {"T", "N"};
    std::map<std::string, std::pair<Lines, std::int64_t>> named;
    pump.OnTableEnd = [&](TKOVIBDataPump& p) {
        named[p.SourceTableName()] = {NamedRows(p), p.RowsWithReplacements()};
    };
    for (TKOVIBDataPumpTransferMode mode : {tmRows, tmBlocks}) {
        SCOPED_TRACE("path " + std::to_string(mode));
        pump.SetTransferMode(mode);
        events.clear();
        pump.Execute();
        EXPECT_TRUE(Events("error ").empty()) << testing::PrintToString(events);
        EXPECT_EQ(target->rows("SELECT ID, V, B FROM T ORDER BY ID"),
                  (Lines{"1|A" + fffd + "B|<null>", "2|<null>|ab" + fffd, "3|ok|<null>"}));
        EXPECT_EQ(named["T"].first, (Lines{"1|ID = 1|V", "2|ID = 2|B"}));
        EXPECT_EQ(target->rows("SELECT FIRST 1 V FROM N"), Lines{"A" + fffd});
        // No key: the rows are named by position, the first hundred of them.
        const auto& [rows, count] = named["N"];
        EXPECT_EQ(count, 103);
        ASSERT_EQ(rows.size(), kReplacedRowsNamed);
        EXPECT_EQ(rows.front(), "1||V");
        EXPECT_EQ(rows.back(), "100||V");
    }
}

INSTANTIATE_TEST_SUITE_P(Access, CharSetErrors, testing::Values(zqtest::Access::Embedded),
                         AccessName);

// UTF8 data through a connection set that lacks some of its characters:
// the text is read and written as the bytes of its own set, so only a target
// column whose set lacks a character meets an error, on that row alone.
class NarrowConnectionSet : public PumpFixture,
                            public testing::WithParamInterface<zqtest::Access> {};

TEST_P(NarrowConnectionSet, TextOutsideItArrivesUnchangedOrFailsOnlyItsRowAndColumn) {
    if (GetParam() == zqtest::Access::Server && !zqtest::ServerConfigured())
        GTEST_SKIP() << "needs the server (ZQ_TEST_SERVER=1)";
    const std::string columns =
        "ID INTEGER NOT NULL PRIMARY KEY, S VARCHAR(10) CHARACTER SET UTF8, "
        "C CHAR(3) CHARACTER SET UTF8, P VARCHAR(5) CHARACTER SET WIN1250, "
        "B BLOB SUB_TYPE TEXT CHARACTER SET UTF8, ";
    Make({}, {}, GetParam());
    source->exec(Lines{"CREATE TABLE T (" + columns + "K VARCHAR(5) CHARACTER SET UTF8)",
                       "INSERT INTO T VALUES (1, 'a', 'a', 'a', 'a', 'a')",
                       "INSERT INTO T VALUES (2, _UTF8 'ą€', _UTF8 'ą', _UTF8 'ł', "
                       "_UTF8 'ąą', _UTF8 'ą')",
                       "INSERT INTO T VALUES (3, _UTF8 'é', _UTF8 'é', _UTF8 'ż', _UTF8 'é', "
                       "_UTF8 'é')"});
    // K's set lacks 'ą' but holds 'é'.
    target->exec("CREATE TABLE T (" + columns + "K VARCHAR(5) CHARACTER SET WIN1252)");
    pump.TableNames() = {"T"};
    pump.SetOptions(CopyOnly());
    pump.SetConnectionCharSet("WIN1252");
    RecordEvents();
    // Read back as each column's bytes: P in WIN1250, K in WIN1252.
    const Lines arrived = {"1|a|a|a|a|a", "2|ą€|ą|\xB3|ąą|<null>", "3|é|é|\xBF|é|\xE9"};
    const char* const rows = "SELECT ID, S, TRIM(C), P, B, K FROM T ORDER BY ID";
    for (TKOVIBDataPumpTransferMode mode : {tmRows, tmBlocks, tmAuto}) {
        SCOPED_TRACE("path " + std::to_string(mode));
        events.clear();
        pump.SetReplacementCharacter("");
        pump.SetTransferMode(mode);
        pump.Execute();
        const Lines errors = Events("error ");
        ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(events);
        EXPECT_NE(errors[0].find("(Record 2 of 3, Field K"), std::string::npos) << errors[0];
        EXPECT_EQ(target->rows(rows), arrived);
        const auto check = pump.Verify().at(0);
        EXPECT_EQ(check.RowsChanged, 1);
        EXPECT_EQ(check.FirstDifference, "ID=2");

        pump.SetReplacementCharacter("?");
        pump.Execute();
        EXPECT_EQ(target->rows("SELECT K FROM T WHERE ID = 2"), Lines{"?"});
    }
}

INSTANTIATE_TEST_SUITE_P(Access, NarrowConnectionSet,
                         testing::Values(zqtest::Access::Embedded, zqtest::Access::Server),
                         AccessName);

class CharSetChoices : public PumpFixture {};

TEST_F(CharSetChoices, AnUnknownSetOrAReplacementOutsideTheSetStopsTheRunBeforeAnyChange) {
    Make(kNoneSource, {"INSERT INTO T (ID, V) VALUES (1, 'a')"});
    target->exec("INSERT INTO T (ID) VALUES (7)");
    pump.TableNames() = {"T"};
    struct Case {
        const char* set;
        const char* replacement;
        const char* message;
    };
    for (const Case& c :
         {Case{"NO_SUCH_SET", "", "has no character set named NO_SUCH_SET"},
          Case{"WIN1252", "??", "The replacement character must be one character, not ??"},
          // The target's columns are of set NONE.
          Case{"WIN1252", "\xEF\xBF\xBD",
               "The replacement character \xEF\xBF\xBD is not a character of WIN1252, and "
               "target column T.C cannot hold it"},
          Case{"OCTETS", "", "Text cannot be read as OCTETS"}}) {
        SCOPED_TRACE(c.message);
        pump.SetSourceCharSet(c.set);
        pump.SetReplacementCharacter(c.replacement);
        try {
            pump.Execute();
            ADD_FAILURE() << "the run started";
        } catch (const ECheckError& e) {
            EXPECT_NE(e.Message.find(c.message), std::string::npos) << e.Message;
        }
        EXPECT_EQ(target->rows("SELECT ID FROM T"), Lines{"7"});
    }
}

}  // namespace
}  // namespace pumptest
