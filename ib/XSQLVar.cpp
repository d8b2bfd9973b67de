/*
 * Converts single values between the message buffer and C++ types, and copies values from one
 * statement to another. Readers look at the null indicator and the type, then decode the bytes at
 * the value's offset; setters first give the value a fitting type, then write the bytes and clear
 * the indicator, for parameters of the same name as well where applyToAll is used. Blobs and
 * arrays hold only an id in the buffer, so their content travels through separate engine calls in
 * the statement's transaction. A type change moves the buffer, so data() has to be asked again
 * after retype.
 */
#include "XSQLVar.h"

#include <ibase.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "Exception.h"
#include "FbApi.h"
#include "SQL.h"
#include "XSQLDA.h"

namespace ib {

namespace {

// Gives 1 for zero or a negative n; 18 is the largest n whose power fits in 64 bits.
std::int64_t pow10(int n) {
    std::int64_t p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

// A scaled integer as exact decimal text: 12345 with scale -2 gives "123.45".
std::string scaledToString(std::int64_t value, int scale) {
    // A positive scale appends zeros: 12 with scale 2 gives "1200".
    if (scale >= 0)
        return std::to_string(value) + std::string(static_cast<std::size_t>(scale), '0');
    bool negative = value < 0;
    // Work in unsigned to keep INT64_MIN exact.
    std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::string digits = std::to_string(magnitude);
    auto places = static_cast<std::size_t>(-scale);
    // Pads so that at least one digit stands before the point: 5 with scale -2 becomes "005" and
    // then "0.05".
    if (digits.size() <= places) digits = std::string(places - digits.size() + 1, '0') + digits;
    const std::size_t whole = digits.size() - places;
    std::string text = negative ? "-" : "";
    text.append(digits, 0, whole).append(".").append(digits, whole, places);
    return text;
}

// Brings a scaled integer to scale 0, with halves rounded away from zero. With scale -2, 12345
// leaves remainder 45 and gives 123, 12350 gives 124 and -12350 gives -124.
std::int64_t rescale(std::int64_t value, int scale) {
    if (scale >= 0) return value * pow10(scale);
    std::int64_t divisor = pow10(-scale);
    std::int64_t quotient = value / divisor, remainder = value % divisor;
    if (2 * std::llabs(remainder) >= divisor) quotient += (value < 0 ? -1 : 1);
    return quotient;
}

std::string formatDate(ISC_DATE date) {
    unsigned y, m, d;
    fb::util()->decodeDate(date, &y, &m, &d);
    char text[16];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", y, m, d);
    return text;
}

std::string formatTime(ISC_TIME time) {
    unsigned h, m, s, fractions;
    fb::util()->decodeTime(time, &h, &m, &s, &fractions);
    char text[24];
    // The fraction counts ten-thousandths of a second, so it is padded to four digits: 5 prints as
    // ".0005".
    std::snprintf(text, sizeof text, "%02u:%02u:%02u.%04u", h, m, s, fractions);
    return text;
}

}  // namespace

// Computed on each call from the owner's current buffer. A pointer obtained before a relayout
// refers to the old buffer and must not be used afterwards.
unsigned char* TIBXSQLVAR::data() const noexcept {
    return owner_->buffer() + offset_;
}

// Returned by reference so that setters can write it: -1 marks NULL, 0 a value. Readers take
// anything but 0 as NULL.
short& TIBXSQLVAR::nullIndicator() const noexcept {
    return *reinterpret_cast<short*>(owner_->buffer() + nullOffset_);
}

bool TIBXSQLVAR::IsBlob() const noexcept {
    return type_.Type == SQL_BLOB;
}
bool TIBXSQLVAR::IsArray() const noexcept {
    return type_.Type == SQL_ARRAY;
}
bool TIBXSQLVAR::IsNull() const noexcept {
    return nullIndicator() != 0;
}

std::string TIBXSQLVAR::AsString() const {
    // NULL and an empty string give the same result; a caller that must tell them apart asks
    // IsNull.
    if (IsNull()) return {};
    const unsigned char* p = data();
    switch (type_.Type) {
        case SQL_TEXT:
            // Fixed-length text comes with its padding blanks; AsTrimString removes them.
            return {reinterpret_cast<const char*>(p), type_.Length};
        case SQL_VARYING: {
            unsigned short length;
            std::memcpy(&length, p, sizeof length);
            return {reinterpret_cast<const char*>(p + 2), length};
        }
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
            return scaledToString(rawInteger(), type_.Scale);
        case SQL_FLOAT:
        case SQL_DOUBLE: {
            char text[40];
            // 9 and 17 significant digits are enough to read the same float or double back. The
            // price is visible noise: the double 0.1 prints as 0.10000000000000001.
            std::snprintf(text, sizeof text, "%.*g", type_.Type == SQL_FLOAT ? 9 : 17, AsDouble());
            return text;
        }
        case SQL_TYPE_DATE:
            return formatDate(*reinterpret_cast<const ISC_DATE*>(p));
        case SQL_TYPE_TIME:
            return formatTime(*reinterpret_cast<const ISC_TIME*>(p));
        case SQL_TIMESTAMP: {
            const auto* ts = reinterpret_cast<const ISC_TIMESTAMP*>(p);
            return formatDate(ts->timestamp_date) + " " + formatTime(ts->timestamp_time);
        }
        case SQL_BOOLEAN:
            return *p ? "TRUE" : "FALSE";
        case SQL_BLOB:
            return readBlob();
        default:
            throw EIBClientError("Column " + name_ + " cannot be read as text");
    }
}

// A view into the message buffer, without a copy and without a look at the null indicator. It
// holds only until the buffer is laid out again or overwritten.
std::string_view TIBXSQLVAR::AsBytes() const noexcept {
    const auto* p = reinterpret_cast<const char*>(data());
    if (type_.Type != SQL_VARYING) return {p, type_.Length};
    unsigned short length;
    std::memcpy(&length, p, sizeof length);
    return {p + 2, length};
}

std::string TIBXSQLVAR::AsTrimString() const {
    std::string s = AsString();
    // For text of blanks alone the search gives npos, and npos + 1 wraps to 0, so everything is
    // erased.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// The stored integer before its scale is applied. Callers have already checked for an integer
// type, so the default branch stands for SQL_INT64.
std::int64_t TIBXSQLVAR::rawInteger() const noexcept {
    const unsigned char* p = data();
    switch (type_.Type) {
        case SQL_SHORT: {
            std::int16_t v;
            std::memcpy(&v, p, sizeof v);
            return v;
        }
        case SQL_LONG: {
            std::int32_t v;
            std::memcpy(&v, p, sizeof v);
            return v;
        }
        default: {
            std::int64_t v;
            std::memcpy(&v, p, sizeof v);
            return v;
        }
    }
}

// NULL reads as 0. Fractions are rounded to the nearest integer, halves away from zero, for scaled
// integers and floating-point values alike.
std::int64_t TIBXSQLVAR::AsInt64() const {
    if (IsNull()) return 0;
    switch (type_.Type) {
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
            return rescale(rawInteger(), type_.Scale);
        case SQL_FLOAT:
        case SQL_DOUBLE:
            return std::llround(AsDouble());
        case SQL_BOOLEAN:
            return *data() ? 1 : 0;
        case SQL_TEXT:
        case SQL_VARYING: {
            std::string text = AsTrimString();
            char* end = nullptr;
            long long v = std::strtoll(text.c_str(), &end, 10);
            // The whole trimmed text must be a number: "12 " gives 12, while "12a" and blank text
            // raise.
            if (text.empty() || *end) throw EIBClientError("\"" + text + "\" is not an integer");
            return v;
        }
        default:
            throw EIBClientError("Column " + name_ + " cannot be read as an integer");
    }
}

// Narrows the result of AsInt64 and raises instead of cutting off high bits.
int TIBXSQLVAR::AsInteger() const {
    std::int64_t v = AsInt64();
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw EIBClientError("Value of " + name_ + " does not fit in an integer");
    return static_cast<int>(v);
}

double TIBXSQLVAR::AsDouble() const {
    if (IsNull()) return 0;
    const unsigned char* p = data();
    switch (type_.Type) {
        case SQL_FLOAT: {
            float v;
            std::memcpy(&v, p, sizeof v);
            return v;
        }
        case SQL_DOUBLE: {
            double v;
            std::memcpy(&v, p, sizeof v);
            return v;
        }
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
            // The scale is a power of ten: 12345 with scale -2 gives about 123.45.
            return static_cast<double>(rawInteger()) * std::pow(10.0, type_.Scale);
        default:
            // Goes through the text form. AsString calls back here only for SQL_FLOAT and
            // SQL_DOUBLE, which are handled above, so the two cannot recurse endlessly. Unlike
            // AsInt64, text without a leading number gives 0 and does not raise.
            return std::strtod(AsTrimString().c_str(), nullptr);
    }
}

// --- parameters -------------------------------------------------------------

template <class F>
void TIBXSQLVAR::applyToAll(F&& f) {
    // Each call of f may lay the message out again, so f has to take data() after its own retype.
    // Siblings are held as indexes, which a relayout does not disturb.
    f(*this);
    for (unsigned i : siblings_) f((*owner_)[static_cast<int>(i)]);
}

// Changes the type and makes room for it. The NULL state survives, but the value's bytes are
// zeroed, so a caller writes the value afterwards. An equal type returns at once, which keeps the
// buffer and the cached blob and array descriptions when the same type is set again and again.
void TIBXSQLVAR::retype(const TColumnType& type) {
    if (type_ == type) return;
    type_ = type;
    bpb_.clear();
    arrayCopy_.reset();
    owner_->relayout(*this);
}

void TIBXSQLVAR::FetchAs(const TColumnType& type, unsigned characters) {
    retype(type);
    constexpr unsigned kUnicodeFss = 3, kUtf8 = 4;
    const bool utf8 = type.CharSet == kUnicodeFss || type.CharSet == kUtf8;
    // Length counts bytes, so a 40-byte buffer meant for 10 characters of up to 4 bytes would also
    // admit 40 ASCII letters. The limit restores the character count after each fetch; 0 asks for
    // none.
    if (characters > 0 && utf8 && type.Type == SQL_VARYING)
        owner_->limitCharacters(index_, characters);
}

// Expects a SQL_VARYING value in UTF-8 and shortens it by rewriting the length prefix alone. Text
// with no more than the given number of characters stays as it is.
void TIBXSQLVAR::cutToCharacters(unsigned characters) noexcept {
    if (IsNull()) return;
    unsigned short length;
    std::memcpy(&length, data(), sizeof length);
    const unsigned char* text = data() + 2;
    unsigned seen = 0;
    for (unsigned short i = 0; i < length; ++i) {
        if ((text[i] & 0xC0u) == 0x80u) continue;  // inside a character
        // This byte starts a character. With limit 2 and the bytes 61 C3 A9 62, the starts are at
        // 0, 1 and 3; the third start is one too many, so the length becomes 3 and no character is
        // split.
        if (seen++ == characters) {
            std::memcpy(data(), &i, sizeof i);
            return;
        }
    }
}

void TIBXSQLVAR::Clear() {
    // The type and the bytes stay; only the indicators change.
    applyToAll([](TIBXSQLVAR& v) { v.nullIndicator() = -1; });
}

void TIBXSQLVAR::SetAsString(std::string_view value) {
    if (value.size() > 32765) throw EIBClientError("String parameter " + name_ + " is too long");
    applyToAll([&](TIBXSQLVAR& v) {
        TColumnType type{SQL_VARYING, 0, 0, static_cast<unsigned>(value.size()), 0};
        // A varying type with enough room is kept, together with its character set, to avoid a new
        // layout. After a 12-byte string a 5-byte one fits, and only the length prefix tells how
        // much is in use.
        if (v.type_.Type == SQL_VARYING && v.type_.Length >= value.size()) type = v.type_;
        v.retype(type);
        auto length = static_cast<unsigned short>(value.size());
        std::memcpy(v.data(), &length, sizeof length);
        std::memcpy(v.data() + 2, value.data(), value.size());
        v.nullIndicator() = 0;
    });
}

void TIBXSQLVAR::SetAsText(std::string_view value, unsigned charSet) {
    if (value.size() > 32765) throw EIBClientError("String parameter " + name_ + " is too long");
    applyToAll([&](TIBXSQLVAR& v) {
        // The declared length follows the value exactly, so a text of another size or character
        // set causes a new layout.
        v.retype({SQL_VARYING, 0, 0, static_cast<unsigned>(value.size()), charSet});
        auto length = static_cast<unsigned short>(value.size());
        std::memcpy(v.data(), &length, sizeof length);
        std::memcpy(v.data() + 2, value.data(), value.size());
        v.nullIndicator() = 0;
    });
}

void TIBXSQLVAR::SetAsInt64(std::int64_t value) {
    applyToAll([&](TIBXSQLVAR& v) {
        // After the first call the type matches and retype returns at once, so repeated values
        // cost only the copy.
        v.retype({SQL_INT64, 0, 0, sizeof(std::int64_t), 0});
        std::memcpy(v.data(), &value, sizeof value);
        v.nullIndicator() = 0;
    });
}

void TIBXSQLVAR::SetAsDouble(double value) {
    applyToAll([&](TIBXSQLVAR& v) {
        v.retype({SQL_DOUBLE, 0, 0, sizeof(double), 0});
        std::memcpy(v.data(), &value, sizeof value);
        v.nullIndicator() = 0;
    });
}

void TIBXSQLVAR::SetOrigin(std::string relation, std::string field) {
    relation_ = std::move(relation);
    field_ = std::move(field);
    // The cached array description was looked up under the old names.
    arrayCopy_.reset();
}

// Takes over the column's type and value; a character set in assignCharSet_ that is not negative
// replaces the column's own. The type is set before the NULL test, so a NULL carries it as well.
// The indicator is cleared last: when a copy or a text check raises, the value is not newly marked
// as present.
void TIBXSQLVAR::Assign(const TIBXSQLVAR& column) {
    if (assignCharSet_ < 0) {
        retype(column.type_);
    } else {
        TColumnType type = column.type_;
        type.CharSet = static_cast<unsigned>(assignCharSet_);
        retype(type);
    }
    if (column.IsNull()) {
        nullIndicator() = -1;
        return;
    }
    switch (type_.Type) {
        // A blob or array id means something only in the database it came from, so the content is
        // copied and a new id stored.
        case SQL_BLOB:
            copyBlob(column);
            break;
        case SQL_ARRAY:
            copyArray(column);
            break;
        case SQL_VARYING: {
            unsigned short length;
            std::memcpy(&length, column.data(), sizeof length);
            // Copies the length prefix and the bytes in use, not the whole declared length.
            std::memcpy(data(), column.data(), 2u + length);
            if (textCheck_) textCheck_->Check(data() + 2, length, 0);
            break;
        }
        case SQL_TEXT:
            std::memcpy(data(), column.data(), type_.Length);
            if (textCheck_) textCheck_->Check(data(), type_.Length, 0);
            break;
        default:
            std::memcpy(data(), column.data(), type_.Length);
    }
    nullIndicator() = 0;
}

// --- blobs and arrays -------------------------------------------------------

namespace {
using Firebird::IBlob;

// One item is tag, length 1 and a single value byte, so the value has to lie between 0 and 255.
void appendBpbItem(std::vector<unsigned char>& bpb, unsigned char tag, int value) {
    bpb.push_back(tag);
    bpb.push_back(1);
    bpb.push_back(static_cast<unsigned char>(value));
}

// Opens blob `id` for reading with `bpb` (empty: none, the engine's own
// choice: a text blob in the connection's set).
fb::Ref<IBlob> openBlob(TIBSQL& sql, ISC_QUAD id, const std::vector<unsigned char>& bpb) {
    auto* attachment = sql.attachmentHandle();
    auto* transaction = sql.transactionHandle();
    return fb::Ref<IBlob>(sql.status().call([&](auto* s) {
        return attachment->openBlob(s, transaction, &id, static_cast<unsigned>(bpb.size()),
                                    bpb.empty() ? nullptr : bpb.data());
    }));
}

// Reads the next piece of `blob` into `buffer`; returns false at the end.
bool readSegment(fb::Status& st, IBlob* blob, unsigned char* buffer, unsigned& length) {
    length = 0;
    int result = blob->getSegment(st.fresh(), TIBXSQLDA::kSegmentSize, buffer, &length);
    st.check();
    // Any other result counts as data. A segment longer than the buffer arrives in pieces over
    // several calls, and an empty segment gives true with length 0.
    return result != Firebird::IStatus::RESULT_NO_DATA;
}

fb::Ref<IBlob> createBlob(TIBSQL& sql, const std::vector<unsigned char>& bpb, ISC_QUAD& id) {
    auto* attachment = sql.attachmentHandle();
    auto* transaction = sql.transactionHandle();
    id = ISC_QUAD{};
    return fb::Ref<IBlob>(sql.status().call([&](auto* s) {
        return attachment->createBlob(s, transaction, &id, static_cast<unsigned>(bpb.size()),
                                      bpb.data());
    }));
}
}  // namespace

// Joins the segments without separators, so their boundaries are lost. The whole content is held
// in memory.
std::string TIBXSQLVAR::readBlob() const {
    ISC_QUAD id;
    std::memcpy(&id, data(), sizeof id);
    TIBSQL& sql = owner_->statement();
    auto& st = sql.status();
    fb::Ref<IBlob> blob = openBlob(sql, id, readParameters());
    std::string content;
    unsigned char* buffer = owner_->segmentBuffer();
    unsigned length;
    while (readSegment(st, blob.get(), buffer, length))
        content.append(reinterpret_cast<char*>(buffer), length);
    st.end(blob, fb::Close);
    return content;
}

const std::vector<unsigned char>& TIBXSQLVAR::readParameters() const {
    // A blob this value wrote reads back as it was written; text described
    // as OCTETS reads as its bytes. Else, by default, the engine gives text
    // in the connection's set.
    constexpr int kOctets = 1;  // the engine's number of the set
    // Static because the function returns references. Naming the same set as source and target
    // keeps the engine from converting the bytes.
    static const std::vector<unsigned char> kNone, kAsBytes = [] {
        std::vector<unsigned char> bpb{isc_bpb_version1};
        appendBpbItem(bpb, isc_bpb_source_type, isc_blob_text);
        appendBpbItem(bpb, isc_bpb_target_type, isc_blob_text);
        appendBpbItem(bpb, isc_bpb_source_interp, kOctets);
        appendBpbItem(bpb, isc_bpb_target_interp, kOctets);
        return bpb;
    }();
    // Filled once blobParameters has run for this value, and emptied again by a change of type.
    if (!bpb_.empty()) return bpb_;
    // Only the low byte is compared, so 0x0101 also counts as set 1.
    const bool octetsText = type_.SubType == isc_blob_text && (type_.CharSet & 0xFFu) == kOctets;
    return octetsText ? kAsBytes : kNone;
}

// Built on first use from the current type and kept until the type changes, so retype has to come
// before it. The result is never empty: it starts with the version byte.
const std::vector<unsigned char>& TIBXSQLVAR::blobParameters() {
    if (bpb_.empty()) {
        // Declare the blob's sub-type and character set as the column has them,
        // so that the engine applies no filter and no transliteration.
        bpb_.push_back(isc_bpb_version1);
        // Each value must fit in one item byte. A negative sub-type is left undeclared and yields
        // the version byte alone.
        if (type_.SubType >= 0 && type_.SubType < 128) {
            appendBpbItem(bpb_, isc_bpb_source_type, type_.SubType);
            appendBpbItem(bpb_, isc_bpb_target_type, type_.SubType);
        }
        if (type_.SubType == isc_blob_text && type_.CharSet < 256) {
            appendBpbItem(bpb_, isc_bpb_source_interp, static_cast<int>(type_.CharSet));
            appendBpbItem(bpb_, isc_bpb_target_interp, static_cast<int>(type_.CharSet));
        }
    }
    return bpb_;
}

// Streams the source blob into a new one through the scratch buffer of the target's message, so
// memory use does not grow with the blob. The two statements may belong to different connections.
void TIBXSQLVAR::copyBlob(const TIBXSQLVAR& column) {
    ISC_QUAD sourceId;
    std::memcpy(&sourceId, column.data(), sizeof sourceId);
    auto& st = owner_->statement().status();
    fb::Ref<IBlob> in = openBlob(column.owner_->statement(), sourceId, column.readParameters());
    ISC_QUAD targetId;
    fb::Ref<IBlob> out = createBlob(owner_->statement(), blobParameters(), targetId);
    unsigned char* buffer = owner_->segmentBuffer();
    // Binary blobs are not checked as text.
    TTextCheck* check = type_.SubType == isc_blob_text ? textCheck_ : nullptr;
    std::size_t offset = 0;
    unsigned length;
    while (readSegment(st, in.get(), buffer, length)) {
        if (!length) continue;
        // Runs before the piece is written, so a check that raises keeps that piece out of the
        // target. The offset tells it how many bytes went before.
        if (check) check->Check(buffer, length, offset);
        offset += length;
        st.call([&](auto* s) { out->putSegment(s, length, buffer); });
    }
    st.end(in, fb::Close);
    st.end(out, fb::Close);
    // Stored after both blobs are closed; a failure on the way leaves the old id in place.
    std::memcpy(data(), &targetId, sizeof targetId);
}

void TIBXSQLVAR::SetBlobText(std::string_view text, unsigned charSet) {
    // Must come first, since blobParameters derives the sub-type and character set from the type.
    retype({SQL_BLOB, isc_blob_text, 0, sizeof(ISC_QUAD), charSet});
    auto& st = owner_->statement().status();
    ISC_QUAD id;
    fb::Ref<IBlob> blob = createBlob(owner_->statement(), blobParameters(), id);
    // 70000 bytes go out as segments of 32768, 32768 and 4464. Empty text writes no segment and
    // gives an empty blob, not NULL.
    for (std::size_t at = 0; at < text.size(); at += TIBXSQLDA::kSegmentSize) {
        const auto length =
            static_cast<unsigned>(std::min<std::size_t>(TIBXSQLDA::kSegmentSize, text.size() - at));
        st.call([&](auto* s) { blob->putSegment(s, length, text.data() + at); });
    }
    st.end(blob, fb::Close);
    std::memcpy(data(), &id, sizeof id);
    nullIndicator() = 0;
}

// Arrays have no OO-API slice description, so their copy (and ArraySlice)
// goes through the legacy calls on the same attachments.
struct TIBXSQLVAR::ArrayCopy {
    ISC_ARRAY_DESC source{};
    ISC_ARRAY_DESC target{};
    std::vector<char> slice;
};

namespace {
// Status vector for the legacy calls. The overloaded & hands out the vector itself, so &status can
// be passed where those calls expect one.
class LegacyStatus {
public:
    ISC_STATUS* operator&() { return vector_; }
    void check() {
        // An error has isc_arg_gds first and a nonzero code second; a vector with only a warning
        // does not raise.
        if (vector_[0] == isc_arg_gds && vector_[1]) fb::raise(vector_);
    }

private:
    ISC_STATUS vector_[ISC_STATUS_LENGTH] = {};
};

// Both start at zero because the calls that fill them expect an empty handle.
struct LegacyHandles {
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
};

// Gives legacy handles for the statement's own attachment and transaction, so that array calls
// work in the same transaction as the statement.
LegacyHandles legacyHandles(TIBSQL& sql) {
    LegacyHandles h;
    LegacyStatus status;
    fb_get_database_handle(&status, &h.db, sql.attachmentHandle());
    status.check();
    fb_get_transaction_handle(&status, &h.tr, sql.transactionHandle());
    status.check();
    return h;
}

ISC_ARRAY_DESC lookupArray(LegacyHandles& h, const std::string& relation,
                           const std::string& field) {
    ISC_ARRAY_DESC desc{};
    LegacyStatus status;
    isc_array_lookup_bounds(&status, &h.db, &h.tr, relation.c_str(), field.c_str(), &desc);
    status.check();
    return desc;
}

// Upper bound for the bytes of a slice. Bounds are inclusive: 1..3 and 0..4 make 3 * 5 = 15
// elements, and with length 8 that is 15 * 10 = 150 bytes.
std::size_t sliceBytes(const ISC_ARRAY_DESC& desc) {
    std::size_t elements = 1;
    for (int i = 0; i < desc.array_desc_dimensions; ++i)
        elements *= static_cast<std::size_t>(desc.array_desc_bounds[i].array_bound_upper -
                                             desc.array_desc_bounds[i].array_bound_lower + 1);
    // Varying elements carry a 2-byte length in a slice.
    return elements * (desc.array_desc_length + 2u);
}
}  // namespace

// Reads the array into the cached slice and returns a view of it, which the next read overwrites
// and a change of type or origin invalidates. The table and column names are required because the
// bounds are looked up by them.
std::string_view TIBXSQLVAR::ArraySlice() {
    if (relation_.empty() || field_.empty())
        throw EIBClientError("Array column " + name_ + " names no table column");
    LegacyHandles handles = legacyHandles(owner_->statement());
    if (!arrayCopy_) {
        auto read = std::make_shared<ArrayCopy>();
        read->source = lookupArray(handles, relation_, field_);
        read->slice.resize(sliceBytes(read->source));
        arrayCopy_ = std::move(read);
    }
    ISC_QUAD id;
    std::memcpy(&id, data(), sizeof id);
    // Passes the capacity in and receives the number of bytes read.
    ISC_LONG length = static_cast<ISC_LONG>(arrayCopy_->slice.size());
    LegacyStatus status;
    isc_array_get_slice(&status, &handles.db, &handles.tr, &id, &arrayCopy_->source,
                        arrayCopy_->slice.data(), &length);
    status.check();
    return {arrayCopy_->slice.data(), static_cast<std::size_t>(length)};
}

void TIBXSQLVAR::copyArray(const TIBXSQLVAR& column) {
    if (relation_.empty() || field_.empty())
        throw EIBClientError("Array parameter " + name_ + " has no target column (SetOrigin)");
    TIBSQL& source = column.owner_->statement();
    TIBSQL& target = owner_->statement();
    // Handles are obtained on each call, while the looked-up descriptions and the slice are kept
    // for the following rows.
    LegacyHandles from = legacyHandles(source);
    LegacyHandles to = legacyHandles(target);
    if (!arrayCopy_) {
        auto copy = std::make_shared<ArrayCopy>();
        copy->source = lookupArray(from, column.relation_, column.field_);
        copy->target = lookupArray(to, relation_, field_);
        copy->slice.resize(sliceBytes(copy->source));
        arrayCopy_ = std::move(copy);
    }
    // A zero target id makes the engine create a new array and return its id.
    ISC_QUAD sourceId, targetId{};
    std::memcpy(&sourceId, column.data(), sizeof sourceId);
    ISC_LONG length = static_cast<ISC_LONG>(arrayCopy_->slice.size());
    LegacyStatus status;
    isc_array_get_slice(&status, &from.db, &from.tr, &sourceId, &arrayCopy_->source,
                        arrayCopy_->slice.data(), &length);
    status.check();
    // length now holds what the read delivered, so just those bytes are written.
    isc_array_put_slice(&status, &to.db, &to.tr, &targetId, &arrayCopy_->target,
                        arrayCopy_->slice.data(), &length);
    status.check();
    std::memcpy(data(), &targetId, sizeof targetId);
}

}  // namespace ib
