#pragma once
// Character sets of a run: the set the user names for a source's NONE text,
// and the bytes a single-byte set leaves without a character.

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ib/Database.h"
#include "ib/Exception.h"
#include "ib/XSQLVar.h"

namespace pump {

// A character set as the engine's catalogue has it.
struct TCharSet {
    std::string Name;
    unsigned Id = 0;
    unsigned BytesPerCharacter = 1;
};

// The set of that name or alias in `database`, letter case aside; raises
// ECheckError, naming it, when there is none.
TCharSet FindCharSet(ib::TIBDatabase& database, const std::string& name);

// The connection set `database` opens with, as given ("" when none is).
std::string ConnectionSetName(const ib::TIBDatabase& database);

// Whether `database` describes its text in a connection set that cannot
// hold every character (neither NONE nor UTF8): a value outside it fails the
// whole statement that reads it.
bool NarrowConnectionSet(ib::TIBDatabase& database);

// A text column of a table and the set it is held in.
struct TStoredText {
    std::string Column;
    unsigned CharSet = 0;
    unsigned Bytes = 0;  // its length in bytes (a blob's: 8)
    std::string SetName;
};

// The text columns of `table` in `database` held in a set of characters
// other than its narrow connection set (none when the set is not narrow).
std::vector<TStoredText> TextBeyondConnectionSet(ib::TIBDatabase& database,
                                                 const std::string& table);

// The name of set `id` in `database`'s catalogue ("" when it has none).
std::string CharSetName(ib::TIBDatabase& database, unsigned id);

// What to do about NONE text read as `charSet`: "NONE text in C, V read as
// UTF8: name the source's character set for NONE text" ("NONE text read as
// ..." without columns). Each front end adds where that choice is made.
std::string NoneTextHint(const std::string& charSet, const std::vector<std::string>& columns = {});

inline constexpr unsigned kCharSetNone = 0;
inline constexpr unsigned kCharSetOctets = 1;
inline constexpr unsigned kCharSetUnicodeFss = 3;
inline constexpr unsigned kCharSetUtf8 = 4;

// The most bytes one character takes in a set, by the engine's fixed set
// numbers; 1 for the single-byte sets.
unsigned MaxBytesPerCharacter(unsigned charSetId);

// How many characters `bytes` of a set hold before their trailing blanks,
// which the engine cuts from a value too long without a word; -1 for OCTETS
// and the sets of several bytes a character other than UTF8.
std::int64_t CharactersIn(std::string_view bytes, unsigned charSetId);

// The most bytes a VARCHAR value holds.
inline constexpr std::size_t kMaxVarcharBytes = 32765;

// CHAR, VARCHAR and text blobs in a character set other than OCTETS.
bool IsCharacterText(const ib::TColumnType& type);
// The set's number in a type's CharSet (whose high byte is the collation).
inline unsigned CharSetId(const ib::TColumnType& type) {
    return type.CharSet & 0xFFu;
}

// A byte that the set leaves without a character, met in a value.
class EUndefinedByte : public ib::Exception {
public:
    using ib::Exception::Exception;
};

// A single-byte set leaves some bytes without a character, and the engine
// turns such a byte into U+0000 when it converts the text, without a word.
// This check refuses a value holding one (EUndefinedByte), or replaces each
// such byte by the set's byte for a replacement character and counts it.
// A replacement that is no character of the set cannot stand in a byte:
// such a value is refused here and goes whole as UTF-8 (AsUtf8).
class TUndefinedBytes final : public ib::TTextCheck {
public:
    // Asks the engine of `database` what each byte of `set` is. `replacement`:
    // empty to refuse, else one character (UTF-8).
    TUndefinedBytes(ib::TIBDatabase& database, const TCharSet& set, const std::string& replacement);

    void Check(unsigned char* bytes, std::size_t length, std::size_t offset) override;
    // Whether the replacement is no character of the set.
    bool ReplacesOutsideSet() const noexcept {
        return !replacement_.empty() && replacementByte_ < 0;
    }
    // `bytes` of the set as UTF-8, each undefined byte replaced; adds the
    // replaced ones to `replaced`.
    std::string AsUtf8(std::string_view bytes, std::int64_t& replaced) const;
    // Bytes replaced since the last reset.
    std::int64_t Replaced() const noexcept { return replaced_; }
    void ResetReplaced() noexcept { replaced_ = 0; }

private:
    std::string setName_;
    std::bitset<256> undefined_;
    std::array<std::string, 256> utf8_;  // each defined byte's character
    std::string replacement_;
    int replacementByte_ = -1;  // the byte that stands in; -1: none of the set
    std::int64_t replaced_ = 0;
};

// The check of one column's values: TUndefinedBytes's, with a word to
// `replaced` whenever it replaced something, so the row can be named.
class TColumnTextCheck final : public ib::TTextCheck {
public:
    TColumnTextCheck(TUndefinedBytes& bytes, std::function<void()> replaced)
        : bytes_(bytes), replaced_(std::move(replaced)) {}
    void Check(unsigned char* bytes, std::size_t length, std::size_t offset) override;

private:
    TUndefinedBytes& bytes_;
    std::function<void()> replaced_;
};

}  // namespace pump
