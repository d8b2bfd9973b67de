#pragma once
// Values of a copied column compared between source and target as values:
// the rules Verify applies, one column pair at a time.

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
    Exact,    // integers and NUMERIC/DECIMAL of any scale: by exact value
    Float,    // a FLOAT or DOUBLE on either side: as doubles, bit for bit
    Instant,  // DATE, TIME, TIMESTAMP: by the instant (a DATE is its midnight)
    Boolean,
    Text,     // CHAR and VARCHAR: by bytes
    Content,  // text or blob with a blob on either side: by every byte
    Array,    // by every element's bytes
    Unlike    // types no rule pairs: never equal, but NULL to NULL
};

struct TColumnComparison {
    TValueKind Kind = TValueKind::Unlike;
    bool TrimBlanks = false;  // a CHAR on either side: trailing blanks do not count
    int Scale = 0;            // Exact: the finer of the two scales
};

// The rule for a column read as `source` on one side and `target` on the
// other. An exact number against a float-backed one (a dialect 1 NUMERIC)
// compares as the double the exact value converts to, rounded to nearest.
TColumnComparison ChooseComparison(const ib::TColumnType& source, const ib::TColumnType& target);

// Whether the two values are the same value; NULL equals only NULL.
bool SameValue(const TColumnComparison& how, ib::TIBXSQLVAR& source, ib::TIBXSQLVAR& target);

// A row's key values decoded for ordering, kept from one row to the next
// without allocating once its text has reached its longest.
class TRowKey {
public:
    void Read(const std::vector<TColumnComparison>& how, const std::vector<std::size_t>& columns,
              ib::TIBXSQLDA& row);
    // Below, equal or above zero: `a` orders before, with or after `b`, as
    // the servers order them: numbers and instants by value, text by its
    // bytes with trailing blanks ignored (a shorter text as if padded with
    // blanks, as a sort compares).
    static int Compare(const TRowKey& a, const TRowKey& b);

private:
    struct TValue {
        bool Null = false;
        TValueKind Kind = TValueKind::Unlike;
        TInt128 Number = 0;  // Exact (at the comparison's scale), Instant, Boolean
        double Real = 0;
        std::string Bytes;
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
