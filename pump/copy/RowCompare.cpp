/*
 * Decides whether a source value and a target value of possibly different types are the same, and
 * orders, serializes and prints them by the same rules. A comparison is chosen once per column
 * pair from the two types; the value functions then follow it, bringing both sides to a common
 * form such as a scaled integer, a normalized decimal or a count of ticks. Row keys use that form
 * to order rows, while the canonical bytes let whole rows be compared without a key. Those bytes
 * can be turned back into text only with the same list of comparisons that wrote them, since the
 * kind and scale are not stored in them.
 */
#include "RowCompare.h"

#include <ibase.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "CharSets.h"
#include "pump/sql/ColumnTypes.h"

namespace pump {

namespace {

bool isMoment(unsigned type) {
    return type == SQL_TYPE_DATE || type == SQL_TYPE_TIME || type == SQL_TIMESTAMP;
}

// ISC_TIME counts ten-thousandths of a second; ISC_DATE days since 1858-11-17.
constexpr std::int64_t kTicksPerDay = 864000000;

// Copies the value out because the message bytes need not be aligned for T; `bytes` must hold at
// least sizeof(T) bytes.
template <class T>
T read(std::string_view bytes) {
    T value;
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

// The stored integer without its scale: 12.34 in a NUMERIC(9,2) gives 1234. Callers pass exact
// types only, as anything else would be read as eight bytes of integer.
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
    // Widened to 128 bits before multiplying, since a BIGINT brought to more decimal places can
    // exceed 64 bits. With 150 at scale -2 and a wanted scale of -4, the factor is 10^2 and the
    // result 15000.
    return unscaled(v) * powerOfTen(v.Type().Scale - scale);
}

// The double nearest to value * 10^scale: where both operands are exact
// doubles one division rounds correctly, else the C library's conversion of
// the decimal text does.
double exactToDouble(std::int64_t value, int scale) {
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // Negated as unsigned, because the lowest 64-bit value has no positive counterpart in a signed
    // integer.
    const std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    // Integers up to 2^53 and powers of ten up to 10^22 are exact in a double, so the single
    // division is the only rounding.
    if (scale <= 0 && -scale <= 22 && magnitude <= (std::uint64_t{1} << 53))
        return static_cast<double>(value) / kPowers[-scale];
    char text[48];
    // Writes the number with its scale as the exponent, so 12345 at scale -2 becomes "12345E-2",
    // and strtod rounds once.
    std::snprintf(text, sizeof text, "%lldE%d", static_cast<long long>(value), scale);
    return std::strtod(text, nullptr);
}

// A FLOAT widens to double without change, so float and double columns can be compared in one
// type. Exact values are converted by their scale.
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

// Puts the three moment types on one axis of ticks: a DATE is its midnight, and a TIME falls on
// day 0. A DATE thus equals a TIMESTAMP of the same day at 00:00.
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

std::string_view trimmed(std::string_view text, bool trim, char pad = ' ') {
    if (!trim) return text;
    // Text made only of the pad has no last other character and becomes empty.
    const std::size_t end = text.find_last_not_of(pad);
    return text.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

std::string_view blanksTrimmed(std::string_view text) {
    const std::size_t begin = text.find_first_not_of(' ');
    if (begin == std::string_view::npos) return {};
    return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

// Mantissa * 10^Exponent, the mantissa without trailing zeros: one form a value.
struct TDecimal {
    TInt128 Mantissa = 0;
    int Exponent = 0;
};

TDecimal normalized(TInt128 mantissa, int exponent) {
    // Zero must leave here: it would divide by ten forever below, and it needs one form whatever
    // its exponent. Other values shed trailing zeros, so 1500 with exponent -2 becomes 15 with
    // exponent 0, the same as a plain 15.
    if (mantissa == 0) return {};
    while (mantissa % 10 == 0) mantissa /= 10, ++exponent;
    return {mantissa, exponent};
}

// The number a text writes: [sign]digits[.digits][E[sign]digits], blanks
// around it; nothing for any other text, or beyond 36 significant digits.
std::optional<TDecimal> parseDecimal(std::string_view text) {
    text = blanksTrimmed(text);
    std::size_t i = 0;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    TInt128 mantissa = 0;
    int exponent = 0, digits = 0;
    bool anyDigit = false, point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') break;
        anyDigit = true;
        // Leading zeros don't count toward the 36 digits, but those after the point still lower
        // the exponent. "0.05" ends as mantissa 5 with exponent -2.
        if (mantissa == 0 && c == '0') {
            exponent -= point;
            continue;
        }
        // The limit keeps the mantissa within 128 bits, so the multiplication below cannot
        // overflow.
        if (++digits > 36) return std::nullopt;
        mantissa = mantissa * 10 + (c - '0');
        exponent -= point;
    }
    if (!anyDigit) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        int power = 0;
        // from_chars does not accept a plus sign, so one directly after the E is stepped over. An
        // E without digits after it comes back as an error and the text counts as no number.
        const auto [end, error] = std::from_chars(
            text.data() + i + 1 + (text.substr(i + 1, 1) == "+"), text.data() + text.size(), power);
        if (error != std::errc() || power > 9999 || power < -9999) return std::nullopt;
        exponent += power;
        i = static_cast<std::size_t>(end - text.data());
    }
    // Anything left over, such as the "kg" of "12 kg", makes the whole text unreadable rather than
    // a number read in part.
    if (i != text.size()) return std::nullopt;
    return normalized(negative ? -mantissa : mantissa, exponent);
}

// A float as the shortest decimal that reads back as it.
template <class Real>
std::optional<TDecimal> shortestDecimal(Real value) {
    // Goes through text so that a float meets the decimal a person would write: 0.1 becomes
    // mantissa 1, exponent -1, and equals a NUMERIC 0.10. Infinity and NaN print as words, which
    // parseDecimal refuses.
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    if (error != std::errc()) return std::nullopt;
    return parseDecimal(std::string_view(text, static_cast<std::size_t>(end - text)));
}

std::optional<TDecimal> decimalOf(const ib::TIBXSQLVAR& v) {
    switch (v.Type().Type) {
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
            return normalized(unscaled(v), v.Type().Scale);
        case SQL_FLOAT:
            // Read as float, not widened first: as a double, the FLOAT nearest 0.1 would need many
            // more digits and no longer match 0.1.
            return shortestDecimal(read<float>(v.AsBytes()));
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            return shortestDecimal(read<double>(v.AsBytes()));
        case SQL_TEXT:
        case SQL_VARYING:
            return parseDecimal(v.AsBytes());
        default:
            return std::nullopt;
    }
}

// Expects a magnitude of 0 or more; 0 counts as one digit.
int digitCount(TInt128 magnitude) {
    int n = 1;
    while (magnitude >= 10) magnitude /= 10, ++n;
    return n;
}

int compareDecimals(const TDecimal& a, const TDecimal& b) {
    const int signA = (a.Mantissa > 0) - (a.Mantissa < 0),
              signB = (b.Mantissa > 0) - (b.Mantissa < 0);
    if (signA != signB || signA == 0) return signA < signB ? -1 : (signA > signB ? 1 : 0);
    const TInt128 x = signA > 0 ? a.Mantissa : -a.Mantissa,
                  y = signB > 0 ? b.Mantissa : -b.Mantissa;
    // The place of the leading digit first; at the same place both fit
    // once aligned, as neither has more than 38 digits then.
    const int leadX = digitCount(x) + a.Exponent, leadY = digitCount(y) + b.Exponent;
    int order = 0;
    if (leadX != leadY) {
        order = leadX < leadY ? -1 : 1;
    } else {
        const TInt128 alignedX =
            a.Exponent > b.Exponent ? x * powerOfTen(a.Exponent - b.Exponent) : x;
        const TInt128 alignedY =
            b.Exponent > a.Exponent ? y * powerOfTen(b.Exponent - a.Exponent) : y;
        order = alignedX < alignedY ? -1 : (alignedX > alignedY ? 1 : 0);
    }
    // Magnitudes were compared, so the order turns round for two negatives.
    return signA > 0 ? order : -order;
}

// Days since 1858-11-17 of a civil date (proleptic Gregorian); nothing for
// a date that is none.
std::optional<std::int64_t> civilDays(std::int64_t year, std::int64_t month, std::int64_t day) {
    // February has 29 here; the leap year test below refuses that day in other years.
    static constexpr int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > kMonthDays[month - 1]) return std::nullopt;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap) return std::nullopt;
    // Counts years from March, so January and February belong to the year before and a leap day
    // comes last in its year. The day number within the year then needs no leap year case.
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yoe = year - era * 400;
    const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the days in 400 Gregorian years, and the last term moves the origin. For
    // 1858-11-17 the era is 4 and the day within it 94493, which makes 584388 + 94493 - 678881 =
    // 0.
    return era * 146097 + doe - 678881;
}

// Reads the digits of one field of a date or time.
class TMomentText {
public:
    explicit TMomentText(std::string_view text) : text_(text) {}
    bool End() const { return at_ == text_.size(); }
    bool Take(char c) {
        if (End() || text_[at_] != c) return false;
        ++at_;
        return true;
    }
    // Up to `most` letters.
    std::string_view Letters(std::size_t most) {
        const std::size_t begin = at_;
        while (
            at_ - begin < most && !End() &&
            ((text_[at_] >= 'A' && text_[at_] <= 'Z') || (text_[at_] >= 'a' && text_[at_] <= 'z')))
            ++at_;
        return text_.substr(begin, at_ - begin);
    }
    // From `least` to `most` digits; -1 when there are fewer.
    std::int64_t Digits(std::size_t least, std::size_t most, std::size_t* count = nullptr) {
        // Stops at `most` digits and leaves the next one unread for the caller to trip over.
        // Digits read stay consumed even when there are too few, so a caller that gets -1 cannot
        // try another form from the same place.
        std::int64_t value = 0;
        std::size_t n = 0;
        while (n < most && !End() && text_[at_] >= '0' && text_[at_] <= '9')
            value = value * 10 + (text_[at_++] - '0'), ++n;
        if (count) *count = n;
        return n < least ? -1 : value;
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

// HH:MM[:SS[.FFFF]] as ticks of the day; nothing for another text.
std::optional<std::int64_t> timeOfDay(TMomentText& text) {
    const std::int64_t hour = text.Digits(1, 2);
    if (hour < 0 || hour > 23 || !text.Take(':')) return std::nullopt;
    const std::int64_t minute = text.Digits(2, 2);
    if (minute < 0 || minute > 59) return std::nullopt;
    std::int64_t second = 0, fraction = 0;
    if (text.Take(':')) {
        second = text.Digits(2, 2);
        if (second < 0 || second > 59) return std::nullopt;
        if (text.Take('.')) {
            std::size_t places = 0;
            fraction = text.Digits(1, 4, &places);
            if (fraction < 0) return std::nullopt;
            // Scales a short fraction up to ten-thousandths: ".5" is read as 5 with one place and
            // becomes 5000.
            for (; places < 4; ++places) fraction *= 10;
        }
    }
    return ((hour * 60 + minute) * 60 + second) * 10000 + fraction;
}

// The month of "JAN" to "DEC", in any case; 0 for another text.
int monthOfName(TMomentText& text) {
    static constexpr std::string_view kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                   "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    // Takes three letters at most, so a month written out as "JANUARY" leaves a letter where the
    // caller expects the dash and is refused.
    const std::string_view name = text.Letters(3);
    for (std::size_t m = 0; m < std::size(kMonths); ++m)
        if (name.size() == 3 && std::equal(name.begin(), name.end(), kMonths[m].begin(),
                                           [](char a, char b) { return (a & ~0x20) == b; }))
            return static_cast<int>(m) + 1;
    return 0;
}

// The instant a text writes in one of the engine's own forms: YYYY-MM-DD or
// DD-MON-YYYY, then a time of day after a blank or a T; or a time of day.
std::optional<std::int64_t> parseMoment(std::string_view whole) {
    const std::string_view trimmedText = blanksTrimmed(whole);
    TMomentText text(trimmedText);
    // Without a dash after the first character the text can only be a time of day. The result then
    // lies on day 0, as instant() gives for a TIME.
    if (trimmedText.find('-', 1) == std::string_view::npos) {
        auto time = timeOfDay(text);
        return time && text.End() ? time : std::nullopt;
    }
    std::size_t firstDigits = 0;
    const std::int64_t first = text.Digits(1, 4, &firstDigits);
    if (first < 0 || !text.Take('-')) return std::nullopt;
    std::optional<std::int64_t> days;
    // The number of leading digits picks the form: "2024-01-05" starts with four, "05-JAN-2024"
    // with two.
    if (firstDigits == 4) {  // YYYY-MM-DD
        const std::int64_t month = text.Digits(1, 2);
        if (month < 0 || !text.Take('-')) return std::nullopt;
        // A day without digits arrives as -1, which civilDays refuses along with days the month
        // does not have.
        days = civilDays(first, month, text.Digits(1, 2));
    } else {  // DD-MON-YYYY
        const int month = monthOfName(text);
        if (month == 0 || !text.Take('-')) return std::nullopt;
        days = civilDays(text.Digits(4, 4), month, first);
    }
    if (!days) return std::nullopt;
    // A date on its own means midnight, so it equals a TIMESTAMP at 00:00.
    if (text.End()) return *days * kTicksPerDay;
    if (!text.Take(' ') && !text.Take('T')) return std::nullopt;
    const auto time = timeOfDay(text);
    // Requires the end of the text, so a fifth fraction digit or a time zone makes the value
    // unreadable.
    if (!time || !text.End()) return std::nullopt;
    return *days * kTicksPerDay + *time;
}

std::optional<std::int64_t> instantOf(const ib::TIBXSQLVAR& v) {
    if (isMoment(v.Type().Type)) return instant(v);
    if (IsTextType(v.Type().Type)) return parseMoment(v.AsBytes());
    return std::nullopt;
}

// A blob's bytes read whole, or a text's.
std::string content(const ib::TIBXSQLVAR& v) {
    return v.IsBlob() ? v.AsString() : std::string(v.AsBytes());
}

// Compares the representation, not the number: 0 and -0 differ here, and a NaN equals one of the
// same bits. Row keys are looser and order -0 as 0.
bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Orders by unsigned bytes as if the shorter text were filled up with `pad`. "AB" and "AB  " are
// equal for a blank pad, while "AB" followed by a tab sorts before "AB", because a tab is below a
// blank.
int padCompare(const std::string& a, const std::string& b, char pad) {
    const std::size_t common = std::min(a.size(), b.size());
    if (int c = std::memcmp(a.data(), b.data(), common); c != 0) return c < 0 ? -1 : 1;
    const std::string& longer = a.size() > b.size() ? a : b;
    const auto padByte = static_cast<unsigned char>(pad);
    for (std::size_t i = common; i < longer.size(); ++i) {
        const auto c = static_cast<unsigned char>(longer[i]);
        if (c != padByte) return (c > padByte) == (&longer == &a) ? 1 : -1;
    }
    return 0;
}

template <class T>
void appendRaw(std::string& row, const T& value) {
    row.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// The length in front keeps neighbouring columns apart: "a", "bc" and "ab", "c" would otherwise
// give the same bytes. It also tells the reader where the value ends.
void appendSized(std::string& row, std::string_view bytes) {
    appendRaw(row, static_cast<std::uint64_t>(bytes.size()));
    row.append(bytes);
}

}  // namespace

// Picks the rule for a column pair from the types alone; swapping the two sides gives the same
// rule. The order of the tests matters: two exact or two floating types must be caught before the
// general number test, and two texts before the blob test, which would accept them too.
TColumnComparison ChooseComparison(const ib::TColumnType& source, const ib::TColumnType& target) {
    const unsigned s = source.Type, t = target.Type;
    TColumnComparison how;
    // One CHAR side is enough, since its values come filled up with blanks that a VARCHAR on the
    // other side lacks.
    how.TrimBlanks = s == SQL_TEXT || t == SQL_TEXT;
    const auto octetsChar = [](const ib::TColumnType& type) {
        return type.Type == SQL_TEXT && CharSetId(type) == kCharSetOctets;
    };
    // CHAR of OCTETS is filled up with zero bytes instead of blanks.
    if (octetsChar(source) || octetsChar(target)) how.Pad = '\0';
    const auto number = [](unsigned type) { return IsExactType(type) || IsFloatingType(type); };
    if (IsExactType(s) && IsExactType(t)) {
        how.Kind = TValueKind::Exact;
        // The smaller scale has more decimal places, so neither side is rounded: -2 and -4 are
        // compared at -4, where 1.50 and 1.5000 both become 15000.
        how.Scale = std::min(source.Scale, target.Scale);
    } else if (IsFloatingType(s) && IsFloatingType(t)) {
        how.Kind = TValueKind::Float;
    } else if ((number(s) && (number(t) || IsTextType(t))) || (number(t) && IsTextType(s))) {
        how.Kind = TValueKind::Decimal;
    } else if ((isMoment(s) && (isMoment(t) || IsTextType(t))) || (isMoment(t) && IsTextType(s))) {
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
    // NULL equals only NULL; the code below may then read both values.
    if (sourceNull || targetNull) return sourceNull && targetNull;
    switch (how.Kind) {
        case TValueKind::Exact:
            return exactAt(source, how.Scale) == exactAt(target, how.Scale);
        case TValueKind::Float:
            return sameBits(real(source), real(target));
        case TValueKind::Decimal: {
            const auto a = decimalOf(source), b = decimalOf(target);
            // Both are normalized, so equal numbers have equal parts. A side that cannot be read
            // as a number makes the values differ.
            return a && b && a->Mantissa == b->Mantissa && a->Exponent == b->Exponent;
        }
        case TValueKind::Instant: {
            const auto a = instantOf(source), b = instantOf(target);
            return a && b && *a == *b;
        }
        case TValueKind::Boolean:
            return (source.AsBytes()[0] != 0) == (target.AsBytes()[0] != 0);
        case TValueKind::Text:
            return trimmed(source.AsBytes(), how.TrimBlanks, how.Pad) ==
                   trimmed(target.AsBytes(), how.TrimBlanks, how.Pad);
        case TValueKind::Content:
            // The trimmed views point into temporary strings, which live until this whole
            // expression is done; kept in variables, the views would dangle.
            return trimmed(content(source), how.TrimBlanks, how.Pad) ==
                   trimmed(content(target), how.TrimBlanks, how.Pad);
        case TValueKind::Array: {
            const std::string_view a = source.ArraySlice(), b = target.ArraySlice();
            return a == b;
        }
        case TValueKind::Unlike:
            break;
    }
    return false;
}

// Takes the key columns of `row` in the given order; each index addresses both `how` and the row.
// The key may be read again for the next row, because fields left from an earlier value are not
// looked at under the new kind or NULL flag.
void TRowKey::Read(const std::vector<TColumnComparison>& how,
                   const std::vector<std::size_t>& columns, ib::TIBXSQLDA& row) {
    values_.resize(columns.size());
    for (std::size_t k = 0; k < columns.size(); ++k) {
        const TColumnComparison& rule = how[columns[k]];
        const ib::TIBXSQLVAR& v = row[static_cast<int>(columns[k])];
        TValue& value = values_[k];
        value.Kind = rule.Kind;
        value.Pad = rule.Pad;
        value.Null = v.IsNull();
        if (value.Null) continue;
        // A value the rule cannot read orders after every other.
        const auto unreadable = [&] {
            value.Kind = TValueKind::Unlike;
            value.Bytes.assign(v.AsBytes());
        };
        switch (rule.Kind) {
            case TValueKind::Exact:
                value.Number = exactAt(v, rule.Scale);
                break;
            case TValueKind::Float:
                value.Real = real(v) + 0.0;  // -0 orders as 0
                break;
            case TValueKind::Decimal:
                if (const auto decimal = decimalOf(v)) {
                    value.Number = decimal->Mantissa;
                    value.Exponent = decimal->Exponent;
                } else {
                    unreadable();
                }
                break;
            case TValueKind::Instant:
                if (const auto moment = instantOf(v))
                    value.Number = *moment;
                else
                    unreadable();
                break;
            case TValueKind::Boolean:
                value.Number = v.AsBytes()[0] != 0;
                break;
            default:
                // Kept untrimmed, as Compare treats trailing pad bytes as absent through
                // padCompare.
                value.Bytes.assign(v.AsBytes());
        }
    }
}

// Column by column, the first difference decides. Both keys must have been read with the same
// rules and key columns, because only the first key's length and pads are used.
int TRowKey::Compare(const TRowKey& a, const TRowKey& b) {
    for (std::size_t k = 0; k < a.values_.size(); ++k) {
        const TValue &x = a.values_[k], &y = b.values_[k];
        if (x.Null || y.Null) {
            if (x.Null != y.Null) return x.Null ? -1 : 1;  // NULLs sort first
            continue;
        }
        // Under the same rules the kinds differ only when one value could not be read; that one
        // goes last. Two unreadable values are ordered by their bytes below.
        if (x.Kind != y.Kind) return x.Kind == TValueKind::Unlike ? 1 : -1;
        int c = 0;
        switch (x.Kind) {
            case TValueKind::Decimal:
                c = compareDecimals({x.Number, x.Exponent}, {y.Number, y.Exponent});
                break;
            case TValueKind::Exact:
            case TValueKind::Instant:
            case TValueKind::Boolean:
                c = x.Number < y.Number ? -1 : (x.Number > y.Number ? 1 : 0);
                break;
            case TValueKind::Float:
                c = x.Real < y.Real ? -1 : (x.Real > y.Real ? 1 : 0);
                break;
            default:
                c = padCompare(x.Bytes, y.Bytes, x.Pad);
        }
        if (c != 0) return c;
    }
    return 0;
}

// Appends one value in a form whose bytes can be compared directly: a tag, N for NULL, U for
// unreadable or V for a value, then the content the kind calls for. DescribeCanonical reads the
// same layout, so a change to the widths or order here must be made there too.
void AppendCanonical(const TColumnComparison& how, ib::TIBXSQLVAR& value, std::string& row) {
    if (value.IsNull()) {
        row += 'N';
        return;
    }
    // A value the rule cannot read: its type keeps it apart from any read one.
    const auto unreadable = [&] {
        row += 'U';
        appendRaw(row, value.Type().Type);
        appendSized(row, value.AsBytes());
    };
    // Decimals and moments are handled before the V is written, since only reading them shows
    // whether they get a V or a U.
    if (how.Kind == TValueKind::Decimal) {
        const auto decimal = decimalOf(value);
        if (!decimal) return unreadable();
        row += 'V';
        // The parts are appended one by one because the struct as a whole could carry padding
        // bytes that differ between equal values.
        appendRaw(row, decimal->Mantissa);
        appendRaw(row, decimal->Exponent);
        return;
    }
    if (how.Kind == TValueKind::Instant) {
        const auto moment = instantOf(value);
        if (!moment) return unreadable();
        row += 'V';
        appendRaw(row, *moment);
        return;
    }
    row += 'V';
    switch (how.Kind) {
        case TValueKind::Exact:
            appendRaw(row, exactAt(value, how.Scale));
            break;
        case TValueKind::Float:
            // The raw bits go in, so 0 and -0 stay different, as in SameValue.
            appendRaw(row, real(value));
            break;
        case TValueKind::Decimal:
        case TValueKind::Instant:
            break;  // above
        case TValueKind::Boolean:
            row += value.AsBytes()[0] != 0 ? '1' : '0';
            break;
        case TValueKind::Text:
            appendSized(row, trimmed(value.AsBytes(), how.TrimBlanks, how.Pad));
            break;
        case TValueKind::Content:
            appendSized(row, trimmed(content(value), how.TrimBlanks, how.Pad));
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

// Collects the digits from the last to the first and turns them round at the end. `scale` must be
// 0 or negative.
std::string decimalText(TInt128 value, int scale) {
    const bool negative = value < 0;
    std::string digits;
    do {
        const auto digit = static_cast<int>(value % 10);
        // The sign is taken off each digit, not the whole value, as the lowest 128-bit number
        // cannot be negated.
        digits += static_cast<char>('0' + (negative ? -digit : digit));
        value /= 10;
    } while (value != 0);
    const auto places = static_cast<std::size_t>(-scale);
    // Makes sure one digit stands before the point: 5 at scale -2 becomes "5", then "500",
    // reversed "005", and finally "0.05".
    if (digits.size() <= places) digits.append(places + 1 - digits.size(), '0');
    std::reverse(digits.begin(), digits.end());
    if (places) digits.insert(digits.size() - places, ".");
    return negative ? "-" + digits : digits;
}

// Days since 1858-11-17 as a civil date (proleptic Gregorian).
std::string dateText(std::int64_t days) {
    const std::int64_t z = days + 678881;  // days since 0000-03-01
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365, which gives the year within the 400-year
    // era. Day 0 has 94493 days in its era: 94493 - 64 + 2 - 0 is 94431, and the year is 258.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0. For day 0, 261 days into such a year, this gives 8, which is
    // November, and the next line gives day 17.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", static_cast<long long>(year),
                  static_cast<long long>(month), static_cast<long long>(day));
    return text;
}

std::string instantText(std::int64_t ticks) {
    std::int64_t days = ticks / kTicksPerDay, time = ticks % kTicksPerDay;
    // Division rounds toward zero, so a moment before day 0 leaves a negative time. One tick
    // before it, -1, becomes day -1 at 23:59:59.9999.
    if (time < 0) time += kTicksPerDay, --days;
    char clock[64];
    std::snprintf(clock, sizeof clock, "%02lld:%02lld:%02lld.%04lld",
                  static_cast<long long>(time / 36000000),
                  static_cast<long long>(time / 600000 % 60),
                  static_cast<long long>(time / 10000 % 60), static_cast<long long>(time % 10000));
    if (days == 0) return clock;  // a TIME
    return time == 0 ? dateText(days) : dateText(days) + " " + clock;
}

// Walks the bytes AppendCanonical wrote, strictly forward: each call moves on, so the calls must
// follow the order of writing. It keeps a reference, and Sized returns views into the row, so the
// row must outlive both.
class TCanonicalReader {
public:
    explicit TCanonicalReader(const std::string& row) : row_(row) {}
    char Tag() { return row_.at(at_++); }
    template <class T>
    T Raw() {
        T value;
        // Copied, because a value can start at any offset in the row.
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

std::string shortened(std::string_view text) {
    constexpr std::size_t kShown = 40;
    if (text.size() <= kShown) return std::string(text);
    return std::string(text.substr(0, kShown)) + "...";
}

}  // namespace

// `how` must be the list the row was written with, and `names` must have a name for each entry, in
// the same order.
std::string DescribeCanonical(const std::vector<TColumnComparison>& how,
                              const std::vector<std::string>& names, const std::string& row) {
    TCanonicalReader reader(row);
    std::string text;
    for (std::size_t i = 0; i < how.size(); ++i) {
        text += (i ? ", " : "") + names[i] + "=";
        const char tag = reader.Tag();
        if (tag == 'N') {
            text += "NULL";
            continue;
        }
        if (tag == 'U') {
            // Read only to step over the type number that stands before the bytes.
            reader.Raw<unsigned>();
            text += shortened(reader.Sized());
            continue;
        }
        switch (how[i].Kind) {
            case TValueKind::Exact:
                text += decimalText(reader.Raw<TInt128>(), how[i].Scale);
                break;
            case TValueKind::Decimal: {
                const auto mantissa = reader.Raw<TInt128>();
                const auto exponent = reader.Raw<int>();
                // A positive exponent is written out as zeros, so 15 with exponent 2 reads "1500";
                // a negative one serves as the scale.
                text += exponent >= 0 ? decimalText(mantissa, 0) +
                                            std::string(static_cast<std::size_t>(exponent), '0')
                                      : decimalText(mantissa, exponent);
                break;
            }
            case TValueKind::Float: {
                char number[40];
                // 17 significant digits tell any two different doubles apart, at the price of
                // showing 0.1 as 0.10000000000000001.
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
                reader.Raw<unsigned>();
                text += "<" + std::to_string(reader.Sized().size()) + " bytes>";
                break;
        }
    }
    return text;
}

}  // namespace pump
