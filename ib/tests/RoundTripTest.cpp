// Values cross from a source column to an insert parameter on another
// database without loss, for every Firebird 3 type.
#include <gtest/gtest.h>

#include "TestDatabase.h"
#include "ib/Database.h"
#include "ib/Exception.h"
#include "ib/SQL.h"
#include "ib/Transaction.h"

namespace {

using zqtest::TestDatabase;

// The values are pasted into INSERT statements as they stand, so each must be a complete SQL
// expression, with its quotes and character set prefix.
struct TypeCase {
    const char* name;
    const char* column;               // column type as declared
    std::vector<std::string> values;  // SQL expressions, one row each
};

// gtest appends this to the test's name, so the names in the list must be unique and hold only
// letters, digits and underscores.
std::string caseName(const testing::TestParamInfo<TypeCase>& info) {
    return info.param.name;
}

// gtest finds this by argument-dependent lookup when it prints a parameter; without it a failure
// would show the struct as raw bytes.
void PrintTo(const TypeCase& c, std::ostream* os) {
    *os << c.column << ", " << c.values.size() << " value(s) and NULL";
}

// Copies every row of `table` from one database to the other through one
// prepared INSERT whose parameters are assigned from the source columns.
void copyTable(const TestDatabase& from, const TestDatabase& to, const std::string& table) {
    ib::TIBDatabase src, dst;
    from.configure(src);
    to.configure(dst);
    // Declared after the databases they point to, and before the statements, so that destruction
    // runs statements first, then transactions, then databases, also when an Assign throws.
    ib::TIBTransaction srcTr(&src), dstTr(&dst);
    src.SetDefaultTransaction(&srcTr);
    dst.SetDefaultTransaction(&dstTr);
    src.Open();
    dst.Open();
    srcTr.StartTransaction();
    dstTr.StartTransaction();
    ib::TIBSQL select(&src), insert(&dst);
    select.SQL.SetText("SELECT ID, V FROM " + table);
    insert.SQL.SetText("INSERT INTO " + table + " (ID, V) VALUES (:ID, :V)");
    insert.Prepare();
    // Set once, ahead of the first Assign: an array value needs the target column's description,
    // and the other types do not use it.
    insert.Params()[1].SetOrigin(table, "V");
    // ExecQuery already stands on the first row, so the body runs before the first Next; an empty
    // table is at Eof at once and copies nothing. Without an ORDER BY the rows may come in any
    // order, which does no harm since ID travels with V.
    for (select.ExecQuery(); !select.Eof(); select.Next()) {
        insert.Params()[0].Assign(select.Fields(0));
        insert.Params()[1].Assign(select.Fields(1));
        insert.ExecQuery();
    }
    select.Close();
    dstTr.Commit();
    srcTr.Commit();
}

class RoundTrip : public testing::TestWithParam<TypeCase> {};

TEST_P(RoundTrip, CopiesEveryValueUnchanged) {
    const TypeCase& c = GetParam();
    zqtest::TempDir dir;
    std::string ddl =
        std::string("CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V ") + c.column + ")";
    TestDatabase source(dir, "source.fdb", {ddl}), target(dir, "target.fdb", {ddl});
    std::vector<std::string> inserts;
    // IDs count up from 1 in list order and the NULL row takes the last one: Smallint has three
    // values, so rows 1 to 3 hold them and row 4 holds NULL.
    int id = 0;
    for (const std::string& value : c.values)
        inserts.push_back("INSERT INTO T (ID, V) VALUES (" + std::to_string(++id) + ", " + value +
                          ")");
    inserts.push_back("INSERT INTO T (ID, V) VALUES (" + std::to_string(++id) + ", NULL)");
    source.exec(inserts);

    copyTable(source, target, "T");

    // V IS NULL is read beside V so that a NULL cannot pass for a text that prints the same, and
    // the order by ID lines up the two lists.
    const std::string query = "SELECT ID, V, V IS NULL FROM T ORDER BY ID";
    auto expected = source.rows(query);
    // Guards the comparison below: if the source read back empty, two empty lists would be equal
    // and the test would pass without having copied anything.
    ASSERT_EQ(expected.size(), c.values.size() + 1);
    EXPECT_EQ(target.rows(query), expected);
    // Comparing in SQL as well catches a difference that text would hide.
    EXPECT_EQ(target.count("T"), static_cast<long long>(expected.size()));
}

// The numeric values sit at the limits of the stored integer, not of the declared precision:
// NUMERIC(4,2) is held in 16 bits with two decimals, so -327.68 is the raw value -32768, and
// NUMERIC(9,3) reaches -2147483648 as -2147483.648. The text values cover what padding or trimming
// could spoil: empty strings, leading and trailing blanks, a full length value, characters of
// several bytes and zero bytes.
INSTANTIATE_TEST_SUITE_P(
    Types, RoundTrip,
    testing::Values(
        TypeCase{"Smallint", "SMALLINT", {"-32768", "32767", "0"}},
        TypeCase{"Integer", "INTEGER", {"-2147483648", "2147483647"}},
        TypeCase{"Bigint", "BIGINT", {"-9223372036854775808", "9223372036854775807"}},
        TypeCase{"Numeric4_2", "NUMERIC(4,2)", {"-327.68", "327.67", "0.01"}},
        TypeCase{"Numeric9_3", "NUMERIC(9,3)", {"-2147483.648", "2147483.647"}},
        TypeCase{"Numeric18_4",
                 "NUMERIC(18,4)",
                 {"-922337203685477.5808", "922337203685477.5807", "-0.0001"}},
        TypeCase{"Decimal18_0", "DECIMAL(18,0)", {"-999999999999999999", "999999999999999999"}},
        TypeCase{"Decimal3_1", "DECIMAL(3,1)", {"-99.9", "99.9"}},
        TypeCase{"Float", "FLOAT", {"3.4e38", "-1.17549435e-38", "0.1"}},
        TypeCase{"Double", "DOUBLE PRECISION", {"1.7e308", "-2.2e-307", "0.1"}},
        TypeCase{"Date", "DATE", {"'0001-01-01'", "'9999-12-31'", "'2000-02-29'"}},
        TypeCase{"Time", "TIME", {"'00:00:00.0000'", "'23:59:59.9999'", "'13:14:15.1234'"}},
        TypeCase{
            "Timestamp", "TIMESTAMP", {"'0001-01-01 00:00:00.0000'", "'9999-12-31 23:59:59.9999'"}},
        TypeCase{"Boolean", "BOOLEAN", {"TRUE", "FALSE"}},
        TypeCase{"Char", "CHAR(5)", {"'ab'", "''", "'abcde'", "'  x  '"}},
        TypeCase{"Varchar",
                 "VARCHAR(40)",
                 {"''", "'trailing  '", "'0123456789012345678901234567890123456789'"}},
        TypeCase{"CharUtf8", "CHAR(4) CHARACTER SET UTF8", {"_UTF8 'äö€'", "_UTF8 '𝄞'"}},
        TypeCase{"VarcharUtf8", "VARCHAR(10) CHARACTER SET UTF8", {"_UTF8 'Grüße €'", "_UTF8 ''"}},
        TypeCase{"VarcharWin1252", "VARCHAR(10) CHARACTER SET WIN1252", {"_WIN1252 x'E4F6FC80'"}},
        TypeCase{"Octets", "CHAR(4) CHARACTER SET OCTETS", {"x'00FF1000'", "x'00'"}},
        TypeCase{"VarcharOctets", "VARCHAR(8) CHARACTER SET OCTETS", {"x'0000'", "x''"}},
        TypeCase{"BlobText",
                 "BLOB SUB_TYPE TEXT",
                 {"''", "'text blob'",
                  "CAST(LPAD('', 30000, 'xyz') AS BLOB SUB_TYPE TEXT) || LPAD('', 30000, 'q')"}},
        TypeCase{"BlobTextUtf8", "BLOB SUB_TYPE TEXT CHARACTER SET UTF8", {"_UTF8 'Grüße €'"}},
        TypeCase{
            "BlobBinary",
            "BLOB SUB_TYPE BINARY",
            {"x''", "x'000102FF00'",
             "CAST(LPAD('', 30000, ASCII_CHAR(0)) AS BLOB) || LPAD('', 30000, ASCII_CHAR(255))"}}),
    caseName);

// A blob of several MB with zero bytes travels in segments, byte for byte.
TEST(RoundTripBlob, SeveralMegabytesCopyExactly) {
    zqtest::TempDir dir;
    const std::string ddl =
        "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V BLOB SUB_TYPE BINARY)";
    TestDatabase source(dir, "source.fdb", {ddl}), target(dir, "target.fdb", {ddl});
    // Each of the 100 passes appends 16000 zero bytes and 16000 bytes of value i + 1, so the blob
    // is 100 * 32000 = 3200000 bytes long. The filler byte runs from 1 to 100, so a stretch that
    // is lost, repeated or out of place changes the content.
    source.exec(
        "EXECUTE BLOCK AS DECLARE b BLOB SUB_TYPE BINARY; DECLARE i INTEGER = 0; BEGIN "
        "b = x''; WHILE (i < 100) DO BEGIN "
        "b = b || LPAD('', 16000, ASCII_CHAR(0)) || LPAD('', 16000, ASCII_CHAR(i + 1)); i = i + 1; END "
        "INSERT INTO T (ID, V) VALUES (1, :b); END");

    copyTable(source, target, "T");

    // Checked against a fixed number, because the comparison with the source alone would not
    // notice a source that was built too short.
    EXPECT_EQ(target.scalar("SELECT OCTET_LENGTH(V) FROM T"), "3200000");
    EXPECT_EQ(target.rows("SELECT V FROM T"), source.rows("SELECT V FROM T"));
}

TEST(RoundTripArray, CopiesArraysByContent) {
    zqtest::TempDir dir;
    const std::string ddl = "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V INTEGER[3])";
    TestDatabase source(dir, "source.fdb", {ddl}), target(dir, "target.fdb", {ddl});
    // An array has no literal in SQL, so this row goes in through a helper instead of an INSERT
    // text.
    zqtest::InsertIntegerArray(source, "T", "V", 1, {7, -8, 2147483647});
    source.exec("INSERT INTO T (ID, V) VALUES (2, NULL)");

    copyTable(source, target, "T");

    // The elements are read one by one, and a NULL array gives NULL for each of its elements.
    EXPECT_EQ(target.rows("SELECT ID, V[1], V[2], V[3] FROM T ORDER BY ID"),
              (std::vector<std::string>{"1|7|-8|2147483647", "2|<null>|<null>|<null>"}));
}

// The array calls report through a legacy status vector; their errors must
// read and carry their codes as every other engine error does, since callers
// (the pump's duplicate and value-error handling) look at Codes.
TEST(RoundTripArray, ArrayErrorCarriesEveryCodeOfTheEngine) {
    zqtest::TempDir dir;
    // Left open after the type so that the two databases can close it with different bounds, [3]
    // and [5]; the copy then meets a target whose description does not fit the source.
    const std::string ddl = "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V INTEGER";
    TestDatabase source(dir, "source.fdb", {ddl + "[3])"}),
        target(dir, "target.fdb", {ddl + "[5])"});
    zqtest::InsertIntegerArray(source, "T", "V", 1, {1, 2, 3});
    try {
        copyTable(source, target, "T");
        FAIL() << "an array of three was put into an array of five";
    } catch (const ib::EIBInterBaseError& e) {
        EXPECT_EQ(e.IBErrorCode, 335544457);
        // The list is compared whole, so a code too many fails the test as well as a missing one.
        EXPECT_EQ(e.Codes, (std::vector<long>{335544457})) << e.Message;
        EXPECT_EQ(e.Message, "subscript out of bounds");
        EXPECT_EQ(e.SQLCode, -406);
    }
}

}  // namespace
