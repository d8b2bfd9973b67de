#pragma once
// Values of a copied column compared between source and target as values:
// the one judge of whether the copy kept a value, for the run's count of
// changed values and for Verify alike, one column pair at a time.

#include <cstdint>
#include <string>
#include <vector>

#include "ib/XSQLDA.h"
#include "ib/XSQLVar.h"

namespace pump {

__extension__ typedef __int128 TInt128;  // a scaled NUMERIC(18) at another scale fits

// How the values of one column pair are compared, chosen from the types the
// two sides read them in.
enum class TValueKind : std::uint8_t {
    Exact,  // integers and NUMERIC/DECIMAL of any scale: by exact value
    Float,  // FLOAT or DOUBLE on both sides: as doubles, bit for bit
    // A number against a number of the other kind, or against text: as
    // decimals. An exact number is its digits; a float is the shortest
    // decimal that reads back as it ("0.1", not 0.1000000000000000055...);
    // text is the number it writes. So 9007199254740993 into a DOUBLE,
    // which holds 9007199254740992, differs, and 1.10 into a DOUBLE does not.
    Decimal,
    // DATE, TIME, TIMESTAMP, or text on one side: by the instant (a DATE is
    // its midnight, a TIME a moment of no day). Text is read in the forms the
    // engine writes: YYYY-MM-DD or DD-MON-YYYY, each with an optional
    // HH:MM[:SS[.FFFF]] after it, or that time alone; another text is no
    // instant, and its row is named as a difference.
    Instant,
    Boolean,
    Text,     // CHAR and VARCHAR: by bytes
    Content,  // text or blob with a blob on either side: by every byte
    Array,    // by every element's bytes
    Unlike    // types no rule pairs: never equal, but NULL to NULL
};

struct TColumnComparison {
    TValueKind Kind = TValueKind::Unlike;
    bool TrimBlanks = false;  // a CHAR on either side: its padding does not count
    char Pad = ' ';           // a CHAR's padding: a blank, or a zero byte for OCTETS
    int Scale = 0;            // Exact: the finer of the two scales
};

// The rule for a column read as `source` on one side and `target` on the
// other.
TColumnComparison ChooseComparison(const ib::TColumnType& source, const ib::TColumnType& target);

// Whether the two values are the same value; NULL equals only NULL. A value
// that cannot be read as the rule's kind (text that is no number) equals
// nothing: the row is named as a difference.
bool SameValue(const TColumnComparison& how, ib::TIBXSQLVAR& source, ib::TIBXSQLVAR& target);

// A row's key values decoded for ordering, kept from one row to the next
// without allocating once its text has reached its longest.
class TRowKey {
public:
    void Read(const std::vector<TColumnComparison>& how, const std::vector<std::size_t>& columns,
              ib::TIBXSQLDA& row);
    // Below, equal or above zero: `a` orders before, with or after `b`, as
    // the servers order them: numbers and instants by value, text by its
    // bytes with trailing padding ignored (a shorter text as if padded, as a
    // sort compares).
    static int Compare(const TRowKey& a, const TRowKey& b);

private:
    struct TValue {
        bool Null = false;
        TValueKind Kind = TValueKind::Unlike;
        char Pad = ' ';
        TInt128 Number = 0;  // Exact (at the comparison's scale), Instant, Boolean, Decimal
        int Exponent = 0;    // Decimal: the value is Number * 10^Exponent
        double Real = 0;
        std::string Bytes;  // Text; and a value no rule could read
    };
    std::vector<TValue> values_;
};

// Appends a form of the value to `row` that equals another's exactly when
// SameValue would hold: rows of a table without a key are compared as
// sorted lists of such forms.
void AppendCanonical(const TColumnComparison& how, ib::TIBXSQLVAR& value, std::string& row);
// "A=1, B=x": the values of a row made by AppendCanonical, for a message.
std::string DescribeCanonical(const std::vector<TColumnComparison>& how,
                              const std::vector<std::string>& names, const std::string& row);

}  // namespace pump
