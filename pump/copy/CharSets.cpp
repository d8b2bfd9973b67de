/*
 * Answers questions about character sets during a copy: which set a connection uses, which columns
 * hold text outside it, how many characters some bytes make, and which bytes a set does not
 * define. The lookups query the database's catalogue, while the counting functions work from set
 * ids alone. TUndefinedBytes asks the engine once, at construction, how each byte reads in UTF-8
 * and then checks or converts text from that table without further queries. TColumnTextCheck wraps
 * it to report when a column's text was changed.
 */
#include "CharSets.h"

#include <ibase.h>

#include <algorithm>
#include <cstdio>

#include "CopyTypes.h"
#include "common/Text.h"
#include "ib/Database.h"
#include "ib/SQL.h"
#include "ib/Transaction.h"
#include "pump/sql/QueryRows.h"
#include "pump/sql/Statements.h"

namespace pump {

// The first row is enough, so the callback returns false. A name that is still empty afterwards
// means no row came, which is raised as an error.
TCharSet FindCharSet(ib::TIBDatabase& database, const std::string& name) {
    ib::TIBSQL query(&database);
    query.SQL.SetText(sql::kCharacterSet);
    query.Prepare();
    query.ParamByName("NAME").SetAsString(name);
    TCharSet found;
    ForEachRow(query, [&](ib::TIBSQL& row) {
        found.Name = common::TrimBlanks(row.Fields(0).AsString());
        found.Id = static_cast<unsigned>(row.Fields(1).AsInteger());
        found.BytesPerCharacter = static_cast<unsigned>(row.Fields(2).AsInteger());
        return false;
    });
    if (found.Name.empty())
        throw ECheckError("The database " + database.DatabaseName + " has no character set named " +
                          name);
    return found;
}

std::string ConnectionSetName(const ib::TIBDatabase& database) {
    return std::string(common::TrimBlanks(database.Params.Values("lc_ctype")));
}

namespace {
// The number of `database`'s connection set when it cannot hold every
// character; 0 (NONE) otherwise.
unsigned narrowSetId(ib::TIBDatabase& database) {
    const std::string set = ConnectionSetName(database);
    // A connection without lc_ctype counts as NONE and is therefore not narrow. UTF8 is mapped to
    // the same result below, so callers need to test for one value only.
    if (set.empty()) return kCharSetNone;
    const unsigned id = FindCharSet(database, set).Id;
    return id == kCharSetUtf8 ? kCharSetNone : id;
}
}  // namespace

bool NarrowConnectionSet(ib::TIBDatabase& database) {
    return narrowSetId(database) != kCharSetNone;
}

std::vector<TStoredText> TextBeyondConnectionSet(ib::TIBDatabase& database,
                                                 const std::string& table) {
    const unsigned connection = narrowSetId(database);
    // Returns before querying the table's columns when the connection set is not a narrow one.
    if (connection == kCharSetNone) return {};
    ib::TIBSQL query(&database);
    query.SQL.SetText(sql::kStoredTextSets);
    query.Prepare();
    query.ParamByName("TABLENAME").SetAsString(table);
    std::vector<TStoredText> found;
    ForEachRow(query, [&](ib::TIBSQL& row) {
        const auto set = static_cast<unsigned>(row.Fields(1).AsInteger());
        // NONE and OCTETS columns name no character set to convert from, and columns in the
        // connection's own set need no conversion. Over a WIN1252 connection a UTF8 column is
        // listed and a WIN1252 column is not.
        if (set != kCharSetNone && set != kCharSetOctets && set != connection)
            found.push_back({std::string(common::TrimBlanks(row.Fields(0).AsString())), set,
                             static_cast<unsigned>(row.Fields(2).AsInteger()),
                             std::string(common::TrimBlanks(row.Fields(3).AsString()))});
        return true;
    });
    return found;
}

// An id the catalogue does not know yields an empty string, whereas FindCharSet throws for an
// unknown name.
std::string CharSetName(ib::TIBDatabase& database, unsigned id) {
    ib::TIBSQL query(&database);
    query.SQL.SetText(sql::kCharacterSetName);
    query.Prepare();
    query.ParamByName("ID").SetAsInteger(static_cast<int>(id));
    std::string name;
    ForEachRow(query, [&](ib::TIBSQL& row) {
        name = common::TrimBlanks(row.Fields(0).AsString());
        return false;
    });
    return name;
}

std::string NoneTextHint(const std::string& charSet, const std::vector<std::string>& columns) {
    std::string text = "NONE text";
    // Columns A and B with WIN1251 give "NONE text in A, B read as WIN1251: ..."; with no columns
    // the " in " part drops out.
    for (std::size_t i = 0; i < columns.size(); ++i) text += (i ? ", " : " in ") + columns[i];
    return text + " read as " + charSet + ": name the source's character set for NONE text";
}

unsigned MaxBytesPerCharacter(unsigned charSetId) {
    switch (charSetId) {
        case kCharSetUnicodeFss:
            return 3;
        case kCharSetUtf8:
        case 69:  // GB18030
            return 4;
        case 5:   // SJIS_0208
        case 6:   // EUCJ_0208
        case 44:  // KSC_5601
        case 56:  // BIG_5
        case 57:  // GB_2312
        case 67:  // GBK
        case 68:  // CP943C
            return 2;
        // An id without a case counts as single-byte. A set with wider characters needs its own
        // case, or CharactersIn would take its byte count for a character count.
        default:
            return 1;
    }
}

std::int64_t CharactersIn(std::string_view bytes, unsigned charSetId) {
    // Trailing blanks do not count. For text that is empty or all blanks find_last_not_of returns
    // npos, and npos + 1 wraps to 0, which leaves an empty view.
    bytes = bytes.substr(0, bytes.find_last_not_of(' ') + 1);
    // Counts the bytes that start a character by skipping continuation bytes, whose top two bits
    // are 10. The pair C3 A9 counts as one: C3 & C0 is C0, A9 & C0 is 80.
    if (charSetId == kCharSetUtf8 || charSetId == kCharSetUnicodeFss)
        return std::count_if(bytes.begin(), bytes.end(), [](char c) {
            return (static_cast<unsigned char>(c) & 0xC0u) != 0x80u;
        });
    // -1 means the count cannot be told from the bytes here: OCTETS has no characters, and other
    // multi-byte sets would need decoding. Callers must not take it for a length.
    if (charSetId == kCharSetOctets || MaxBytesPerCharacter(charSetId) != 1) return -1;
    return static_cast<std::int64_t>(bytes.size());
}

bool IsCharacterText(const ib::TColumnType& type) {
    const bool text = type.Type == SQL_TEXT || type.Type == SQL_VARYING ||
                      (type.Type == SQL_BLOB && type.SubType == isc_blob_text);
    // OCTETS columns share the SQL types of text but hold raw bytes, so the set decides and not
    // the type alone.
    return text && CharSetId(type) != kCharSetOctets;
}

TUndefinedBytes::TUndefinedBytes(ib::TIBDatabase& database, const TCharSet& set,
                                 const std::string& replacement)
    : setName_(set.Name), replacement_(replacement) {
    ib::TIBSQL query(&database);
    query.SQL.SetText(sql::BytesAsUtf8(set.Name, database.SQLDialect()));
    ForEachRow(query, [&](ib::TIBSQL& row) {
        const auto byte = static_cast<std::size_t>(row.Fields(0).AsInteger());
        // NULL: the engine refuses the byte outright.
        const std::string character =
            row.Fields(1).IsNull() ? std::string() : row.Fields(1).AsString();
        // A byte the engine turns into nothing or into U+0000 is treated like one it refuses. Only
        // the other bytes get an entry in utf8_.
        if (character.empty() || character == std::string(1, '\0'))
            undefined_.set(byte);
        else
            utf8_[byte] = character;
        // Keeps the first byte that reads as the replacement character. The value stays negative
        // when no replacement was given or the set lacks that character, and Check then throws
        // instead of replacing.
        if (!replacement.empty() && character == replacement && replacementByte_ < 0)
            replacementByte_ = static_cast<int>(byte);
        return true;
    });
    utf8_[0] = std::string(1, '\0');  // the one byte every set reads as U+0000
}

// Works in place and swaps one byte for one byte, so the length never changes. offset is where
// this piece starts within the whole value: with offset 100, the fifth byte of the piece is
// reported as byte 105. Bytes replaced before a throw stay replaced.
void TUndefinedBytes::Check(unsigned char* bytes, std::size_t length, std::size_t offset) {
    for (std::size_t i = 0; i < length; ++i) {
        if (!undefined_.test(bytes[i])) continue;
        if (replacementByte_ < 0) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", bytes[i]);
            throw EUndefinedByte("Byte " + std::string(hex) + " at byte " +
                                 std::to_string(offset + i + 1) + " is not a character of " +
                                 setName_);
        }
        bytes[i] = static_cast<unsigned char>(replacementByte_);
        ++replaced_;
    }
}

std::string TUndefinedBytes::AsUtf8(std::string_view bytes, std::int64_t& replaced) const {
    std::string text;
    text.reserve(bytes.size());
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (!undefined_.test(byte)) {
            text += utf8_[byte];
            continue;
        }
        // The replacement goes in as UTF-8 text, so unlike Check this also works when the set
        // itself has no byte for that character. Nothing is thrown; the caller learns of it
        // through its own counter.
        text += replacement_;
        ++replaced;
    }
    return text;
}

void TColumnTextCheck::Check(unsigned char* bytes, std::size_t length, std::size_t offset) {
    // Comparing the counter before and after makes replaced_ run once per call, however many bytes
    // changed, and not at all if Check throws.
    const std::int64_t before = bytes_.Replaced();
    bytes_.Check(bytes, length, offset);
    if (bytes_.Replaced() != before) replaced_();
}

}  // namespace pump
