/*
 * Decides whether a value read from the source and one read from the target are the same, although
 * their column types may differ. ChooseComparison turns a pair of types into a rule; SameValue,
 * TRowKey::Read and AppendCanonical follow that rule to bring values to a common form, such as a
 * scaled integer, a double, a count of ticks or plain bytes. AppendCanonical packs a row into one
 * string, which DescribeCanonical reads back. Both need the same rules in the same column order,
 * since the string carries no names or kinds.
 */
#include "RowCompare.h"

#include <ibase.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "pump/sql/ColumnTypes.h"

namespace pump {

namespace {

bool isMoment(unsigned type) {
    return type == SQL_TYPE_DATE || type == SQL_TYPE_TIME || type == SQL_TIMESTAMP;
}

// ISC_TIME counts ten-thousandths of a second; ISC_DATE days since 1858-11-17.
constexpr std::int64_t kTicksPerDay = 864000000;

// Copies the bytes out instead of casting the pointer, as a buffer need not be aligned for T. The
// caller must pass at least sizeof(T) bytes, so T has to match the column's type.
template <class T>
T read(std::string_view bytes) {
    T value;
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

// The stored integer before its scale is applied: 1.50 at scale -2 gives 150. Whatever is not
// SQL_SHORT or SQL_LONG is read as eight bytes, so only exact types may come here.
std::int64_t unscaled(const ib::TIBXSQLVAR& v) {
    switch (v.Type().Type) {
        case SQL_SHORT:
            return read<std::int16_t>(v.AsBytes());
        case SQL_LONG:
            return read<std::int32_t>(v.AsBytes());
        default:
            return read<std::int64_t>(v.AsBytes());
    }
}

TInt128 powerOfTen(int n) {
    TInt128 p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

// Scales are 0 or negative; `scale` is at most the value's own.
TInt128 exactAt(const ib::TIBXSQLVAR& v, int scale) {
    // Going to a finer scale only multiplies, so no digit is lost: 15 at scale -1 (1.5) taken to
    // scale -3 is 15 * 10^2 = 1500.
    return unscaled(v) * powerOfTen(v.Type().Scale - scale);
}

// The double nearest to value * 10^scale: where both operands are exact
// doubles one division rounds correctly, else the C library's conversion of
// the decimal text does.
double exactToDouble(std::int64_t value, int scale) {
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // Negating as unsigned keeps the lowest int64 defined, whose magnitude no int64 can hold.
    const std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    // Integers up to 2^53 and powers of ten up to 10^22 are exact doubles, so the division is the
    // only rounding step.
    if (scale <= 0 && -scale <= 22 && magnitude <= (std::uint64_t{1} << 53))
        return static_cast<double>(value) / kPowers[-scale];
    // The text has no decimal point, so the locale's decimal sign does not matter to strtod: 2^53
    // + 1 at scale -2 is written 9007199254740993E-2.
    char text[48];
    std::snprintf(text, sizeof text, "%lldE%d", static_cast<long long>(value), scale);
    return std::strtod(text, nullptr);
}

// A FLOAT widens to double without loss, so 0.1 stored as FLOAT and 0.1 stored as DOUBLE remain
// different values.
double real(const ib::TIBXSQLVAR& v) {
    switch (v.Type().Type) {
        case SQL_FLOAT:
            return read<float>(v.AsBytes());
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            return read<double>(v.AsBytes());
        default:
            return exactToDouble(unscaled(v), v.Type().Scale);
    }
}

// Brings the three types to one unit: a DATE of 2 becomes 1728000000 ticks, the same as a
// TIMESTAMP of day 2 at time 0. A TIME counts as day 0.
std::int64_t instant(const ib::TIBXSQLVAR& v) {
    const std::string_view bytes = v.AsBytes();
    switch (v.Type().Type) {
        case SQL_TYPE_DATE:
            return read<ISC_DATE>(bytes) * kTicksPerDay;
        case SQL_TYPE_TIME:
            return read<ISC_TIME>(bytes);
        default: {
            const auto stamp = read<ISC_TIMESTAMP>(bytes);
            return stamp.timestamp_date * kTicksPerDay + stamp.timestamp_time;
        }
    }
}

// Cuts only spaces, and only at the end; text of blanks alone gives an empty view. The result
// points into the caller's bytes and must not outlive them.
std::string_view trimmed(std::string_view text, bool trim) {
    if (!trim) return text;
    const std::size_t end = text.find_last_not_of(' ');
    return text.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

// A blob's bytes read whole, or a text's.
std::string content(const ib::TIBXSQLVAR& v) {
    return v.IsBlob() ? v.AsString() : std::string(v.AsBytes());
}

// Unlike ==, this tells 0.0 from -0.0 and takes two NaNs with the same bits as equal.
bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// After an equal common part, the first non-blank in the rest of the longer string decides. With a
// = "ab" and b = "ab" plus a tab (9, below the blank's 32), b orders first and the result is 1.
int padCompare(const std::string& a, const std::string& b) {
    const std::size_t common = std::min(a.size(), b.size());
    if (int c = std::memcmp(a.data(), b.data(), common); c != 0) return c < 0 ? -1 : 1;
    const std::string& longer = a.size() > b.size() ? a : b;
    for (std::size_t i = common; i < longer.size(); ++i) {
        const auto c = static_cast<unsigned char>(longer[i]);
        if (c != ' ') return (c > ' ') == (&longer == &a) ? 1 : -1;
    }
    return 0;
}

template <class T>
void appendRaw(std::string& row, const T& value) {
    row.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// The length in front keeps neighbouring values apart. Without it "aV" and "b", each after its tag
// V, would give the same bytes VaVVb as "a" and "Vb".
void appendSized(std::string& row, std::string_view bytes) {
    appendRaw(row, static_cast<std::uint64_t>(bytes.size()));
    row.append(bytes);
}

}  // namespace

// The order of the tests matters: two exact types must be caught before the mixed numeric test,
// and two texts before the test that admits blobs, as those would accept them too. A pair that
// passes no test keeps the default Unlike.
TColumnComparison ChooseComparison(const ib::TColumnType& source, const ib::TColumnType& target) {
    const unsigned s = source.Type, t = target.Type;
    TColumnComparison how;
    how.TrimBlanks = s == SQL_TEXT || t == SQL_TEXT;
    if (IsExactType(s) && IsExactType(t)) {
        how.Kind = TValueKind::Exact;
        // Scales are zero or negative, so the smaller is the finer: -2 against -4 compares at -4.
        how.Scale = std::min(source.Scale, target.Scale);
    } else if ((IsExactType(s) || IsFloatingType(s)) && (IsExactType(t) || IsFloatingType(t))) {
        how.Kind = TValueKind::Float;
    } else if (isMoment(s) && isMoment(t)) {
        how.Kind = TValueKind::Instant;
    } else if (s == SQL_BOOLEAN && t == SQL_BOOLEAN) {
        how.Kind = TValueKind::Boolean;
    } else if (IsTextType(s) && IsTextType(t)) {
        how.Kind = TValueKind::Text;
    } else if ((IsTextType(s) || s == SQL_BLOB) && (IsTextType(t) || t == SQL_BLOB)) {
        how.Kind = TValueKind::Content;
    } else if (s == SQL_ARRAY && t == SQL_ARRAY) {
        how.Kind = TValueKind::Array;
    }
    return how;
}

bool SameValue(const TColumnComparison& how, ib::TIBXSQLVAR& source, ib::TIBXSQLVAR& target) {
    const bool sourceNull = source.IsNull(), targetNull = target.IsNull();
    // Settled before the kind is looked at, so NULL matches NULL even under Unlike and no NULL is
    // decoded below.
    if (sourceNull || targetNull) return sourceNull && targetNull;
    switch (how.Kind) {
        case TValueKind::Exact:
            return exactAt(source, how.Scale) == exactAt(target, how.Scale);
        case TValueKind::Float:
            return sameBits(real(source), real(target));
        case TValueKind::Instant:
            return instant(source) == instant(target);
        case TValueKind::Boolean:
            return (source.AsBytes()[0] != 0) == (target.AsBytes()[0] != 0);
        case TValueKind::Text:
            return trimmed(source.AsBytes(), how.TrimBlanks) ==
                   trimmed(target.AsBytes(), how.TrimBlanks);
        case TValueKind::Content:
            // The strings from content live until the end of this whole expression, so the trimmed
            // views into them stay valid for the comparison.
            return trimmed(content(source), how.TrimBlanks) ==
                   trimmed(content(target), how.TrimBlanks);
        case TValueKind::Array: {
            const std::string_view a = source.ArraySlice(), b = target.ArraySlice();
            return a == b;
        }
        case TValueKind::Unlike:
            break;
    }
    return false;
}

// Entries of `columns` index both `how` and the row. Two keys can be compared only if both were
// read with the same two lists.
void TRowKey::Read(const std::vector<TColumnComparison>& how,
                   const std::vector<std::size_t>& columns, ib::TIBXSQLDA& row) {
    values_.resize(columns.size());
    for (std::size_t k = 0; k < columns.size(); ++k) {
        const TColumnComparison& rule = how[columns[k]];
        const ib::TIBXSQLVAR& v = row[static_cast<int>(columns[k])];
        TValue& value = values_[k];
        value.Kind = rule.Kind;
        value.Null = v.IsNull();
        // Number, Real and Bytes keep what an earlier row left in them, so Null must be tested
        // before they are used.
        if (value.Null) continue;
        switch (rule.Kind) {
            case TValueKind::Exact:
                value.Number = exactAt(v, rule.Scale);
                break;
            case TValueKind::Float:
                value.Real = real(v) + 0.0;  // -0 orders as 0
                break;
            case TValueKind::Instant:
                value.Number = instant(v);
                break;
            case TValueKind::Boolean:
                value.Number = v.AsBytes()[0] != 0;
                break;
            default:
                // Trailing blanks stay in, whatever TrimBlanks says, because padCompare ignores
                // them.
                value.Bytes.assign(v.AsBytes());
        }
    }
}

// The first column that differs decides, and two NULLs tie. Text "a" and "a " tie here even where
// SameValue, without TrimBlanks, tells them apart.
int TRowKey::Compare(const TRowKey& a, const TRowKey& b) {
    for (std::size_t k = 0; k < a.values_.size(); ++k) {
        const TValue &x = a.values_[k], &y = b.values_[k];
        if (x.Null || y.Null) {
            if (x.Null != y.Null) return x.Null ? -1 : 1;  // NULLs sort first
            continue;
        }
        int c = 0;
        switch (x.Kind) {
            case TValueKind::Exact:
            case TValueKind::Instant:
            case TValueKind::Boolean:
                c = x.Number < y.Number ? -1 : (x.Number > y.Number ? 1 : 0);
                break;
            case TValueKind::Float:
                c = x.Real < y.Real ? -1 : (x.Real > y.Real ? 1 : 0);
                break;
            default:
                c = padCompare(x.Bytes, y.Bytes);
        }
        if (c != 0) return c;
    }
    return 0;
}

// The tag keeps NULL apart from an empty text: the first is N alone, the second V and a length of
// zero.
void AppendCanonical(const TColumnComparison& how, ib::TIBXSQLVAR& value, std::string& row) {
    if (value.IsNull()) {
        row += 'N';
        return;
    }
    row += 'V';
    switch (how.Kind) {
        case TValueKind::Exact:
            appendRaw(row, exactAt(value, how.Scale));
            break;
        case TValueKind::Float:
            // The sign of a zero is kept, to agree with the bitwise test in SameValue;
            // TRowKey::Read drops it for ordering.
            appendRaw(row, real(value));
            break;
        case TValueKind::Instant:
            appendRaw(row, instant(value));
            break;
        case TValueKind::Boolean:
            row += value.AsBytes()[0] != 0 ? '1' : '0';
            break;
        case TValueKind::Text:
            appendSized(row, trimmed(value.AsBytes(), how.TrimBlanks));
            break;
        case TValueKind::Content:
            appendSized(row, trimmed(content(value), how.TrimBlanks));
            break;
        case TValueKind::Array:
            appendSized(row, value.ArraySlice());
            break;
        case TValueKind::Unlike:  // the type keeps the two sides apart
            appendRaw(row, value.Type().Type);
            appendSized(row, value.AsBytes());
            break;
    }
}

namespace {

// Takes digits from the low end and negates each remainder, not the value, so the lowest TInt128
// needs no positive counterpart. For -5 at scale -2, "5" is padded to "500", reversed to "005" and
// given its point and sign: "-0.05".
std::string decimalText(TInt128 value, int scale) {
    const bool negative = value < 0;
    std::string digits;
    do {
        const auto digit = static_cast<int>(value % 10);
        digits += static_cast<char>('0' + (negative ? -digit : digit));
        value /= 10;
    } while (value != 0);
    const auto places = static_cast<std::size_t>(-scale);
    if (digits.size() <= places) digits.append(places + 1 - digits.size(), '0');
    std::reverse(digits.begin(), digits.end());
    if (places) digits.insert(digits.size() - places, ".");
    return negative ? "-" + digits : digits;
}

// Days since 1858-11-17 as a civil date (proleptic Gregorian).
std::string dateText(std::int64_t days) {
    // Counting years from 1 March puts the leap day at the end of a year, so month lengths need no
    // leap case.
    const std::int64_t z = days + 678881;  // days since 0000-03-01
    // An era is the 400-year cycle of 146097 days. The adjustment for a negative z makes the
    // division round down, which keeps doe between 0 and 146096.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Leap days are taken out before dividing by 365. For days = 0, era is 4, doe is 94493 and yoe
    // is (94493 - 64 + 2 - 0) / 365 = 258, which leads to 1858.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0; March to July, like August to December, make 153 days. A doy
    // of 261 gives mp 8, day 261 - 245 + 1 = 17 and month 11.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close a year that began the March before, so they belong to the next
    // civil year.
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", static_cast<long long>(year),
                  static_cast<long long>(month), static_cast<long long>(day));
    return text;
}

std::string instantText(std::int64_t ticks) {
    std::int64_t days = ticks / kTicksPerDay, time = ticks % kTicksPerDay;
    // Division rounds toward zero, so an instant before day 0 borrows a day: -1 tick becomes day
    // -1 with 863999999 ticks, shown as 1858-11-16 23:59:59.9999.
    if (time < 0) time += kTicksPerDay, --days;
    char clock[64];
    std::snprintf(clock, sizeof clock, "%02lld:%02lld:%02lld.%04lld",
                  static_cast<long long>(time / 36000000),
                  static_cast<long long>(time / 600000 % 60),
                  static_cast<long long>(time / 10000 % 60), static_cast<long long>(time % 10000));
    if (days == 0) return clock;  // a TIME
    return time == 0 ? dateText(days) : dateText(days) + " " + clock;
}

// Walks a row made by AppendCanonical from front to back. The bytes do not say what they are, so
// reads must repeat the types and order of the writes. It keeps a reference, so the row must
// outlive it.
class TCanonicalReader {
public:
    explicit TCanonicalReader(const std::string& row) : row_(row) {}
    char Tag() { return row_.at(at_++); }
    template <class T>
    T Raw() {
        T value;
        std::memcpy(&value, Bytes(sizeof value).data(), sizeof value);
        return value;
    }
    std::string_view Sized() { return Bytes(static_cast<std::size_t>(Raw<std::uint64_t>())); }

private:
    std::string_view Bytes(std::size_t n) {
        std::string_view bytes = std::string_view(row_).substr(at_, n);
        at_ += n;
        return bytes;
    }
    const std::string& row_;
    std::size_t at_ = 0;
};

// The limit counts bytes, not characters: 41 bytes become the first 40 and three dots.
std::string shortened(std::string_view text) {
    constexpr std::size_t kShown = 40;
    if (text.size() <= kShown) return std::string(text);
    return std::string(text.substr(0, kShown)) + "...";
}

}  // namespace

// `names` needs an entry for each rule in `how`, and `row` must have been made with these same
// rules.
std::string DescribeCanonical(const std::vector<TColumnComparison>& how,
                              const std::vector<std::string>& names, const std::string& row) {
    TCanonicalReader reader(row);
    std::string text;
    for (std::size_t i = 0; i < how.size(); ++i) {
        text += (i ? ", " : "") + names[i] + "=";
        if (reader.Tag() == 'N') {
            text += "NULL";
            continue;
        }
        switch (how[i].Kind) {
            case TValueKind::Exact:
                text += decimalText(reader.Raw<TInt128>(), how[i].Scale);
                break;
            case TValueKind::Float: {
                char number[40];
                // Seventeen significant digits tell any two different finite doubles apart, so
                // values that failed the bitwise test do not look alike in a message.
                std::snprintf(number, sizeof number, "%.17g", reader.Raw<double>());
                text += number;
                break;
            }
            case TValueKind::Instant:
                text += instantText(reader.Raw<std::int64_t>());
                break;
            case TValueKind::Boolean:
                text += reader.Tag() == '1' ? "TRUE" : "FALSE";
                break;
            case TValueKind::Text:
            case TValueKind::Content:
                text += shortened(reader.Sized());
                break;
            case TValueKind::Array:
                text += "<array of " + std::to_string(reader.Sized().size()) + " bytes>";
                break;
            case TValueKind::Unlike:
                // The type is read only to move past it to the sized bytes.
                reader.Raw<unsigned>();
                text += "<" + std::to_string(reader.Sized().size()) + " bytes>";
                break;
        }
    }
    return text;
}

}  // namespace pump
