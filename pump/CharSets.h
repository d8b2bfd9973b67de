#pragma once
// Character sets of a run: the set the user names for a source's NONE text,
// and the bytes a single-byte set leaves without a character.

#include <bitset>
#include <cstdint>
#include <string>

#include "ib/Database.h"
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

inline constexpr unsigned kCharSetNone = 0;
inline constexpr unsigned kCharSetOctets = 1;
inline constexpr unsigned kCharSetUnicodeFss = 3;
inline constexpr unsigned kCharSetUtf8 = 4;

// The most bytes one character takes in a set, by the engine's fixed set
// numbers; 1 for the single-byte sets.
unsigned MaxBytesPerCharacter(unsigned charSetId);

// The most bytes a VARCHAR value holds.
inline constexpr std::size_t kMaxVarcharBytes = 32765;

// CHAR, VARCHAR and text blobs in a character set other than OCTETS.
bool IsCharacterText(const ib::TColumnType& type);
// The set's number in a type's CharSet (whose high byte is the collation).
inline unsigned CharSetId(const ib::TColumnType& type) {
    return type.CharSet & 0xFFu;
}

// A single-byte set leaves some bytes without a character, and the engine
// turns such a byte into U+0000 when it converts the text, without a word.
// This check refuses a value holding one, or replaces each such byte by
// the set's byte for a replacement character and counts it.
class TUndefinedBytes final : public ib::TTextCheck {
public:
    // Asks the engine of `database` what each byte of `set` is. `replacement`:
    // empty to refuse, else one character (UTF-8) that the set must have.
    TUndefinedBytes(ib::TIBDatabase& database, const TCharSet& set, const std::string& replacement);

    void Check(unsigned char* bytes, std::size_t length, std::size_t offset) override;
    // Bytes replaced since the last reset.
    std::int64_t Replaced() const noexcept { return replaced_; }
    void ResetReplaced() noexcept { replaced_ = 0; }

private:
    std::string setName_;
    std::bitset<256> undefined_;
    int replacement_ = -1;  // the byte that stands in; -1: refuse
    std::int64_t replaced_ = 0;
};

}  // namespace pump
