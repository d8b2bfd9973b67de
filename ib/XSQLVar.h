#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ib {

class TIBXSQLDA;

// Sees, and may rewrite in place, the bytes of every text value a parameter
// takes by Assign: a CHAR's or VARCHAR's bytes, a text blob's segments. It
// raises to refuse the value.
class TTextCheck {
public:
    virtual ~TTextCheck() = default;
    // `offset` is that of bytes[0] within the value.
    virtual void Check(unsigned char* bytes, std::size_t length, std::size_t offset) = 0;
};

// How a value is laid out in a message: the SQL_* code (without the nullable
// bit), sub-type, scale, byte length (without a VARCHAR's 2-byte prefix) and
// character set.
struct TColumnType {
    unsigned Type = 0;
    int SubType = 0;
    int Scale = 0;
    unsigned Length = 0;
    unsigned CharSet = 0;
    bool operator==(const TColumnType&) const = default;
};

// One result column or one statement parameter, read and written in place in
// its message buffer.
class TIBXSQLVAR {
public:
    TIBXSQLVAR(TIBXSQLDA& owner, unsigned index) : owner_(&owner), index_(index) {}

    // Column name as the catalogue has it (alias when the query gives one).
    const std::string& Name() const noexcept { return name_; }
    const std::string& RelationName() const noexcept { return relation_; }
    const std::string& FieldName() const noexcept { return field_; }
    const TColumnType& Type() const noexcept { return type_; }
    bool IsBlob() const noexcept;
    bool IsArray() const noexcept;

    bool IsNull() const noexcept;
    std::string AsString() const;      // text as held (blobs read whole)
    std::string AsTrimString() const;  // AsString without trailing blanks
    std::int64_t AsInt64() const;      // scaled numbers are rounded
    int AsInteger() const;
    double AsDouble() const;
    // The value's bytes as the message holds them, without a copy (valid
    // until the next fetch): a CHAR's bytes with their padding, a VARCHAR's
    // without its length, else the value in its fixed size (an integer
    // unscaled, a double, an ISC_DATE, a blob's id).
    std::string_view AsBytes() const noexcept;
    // An array value's elements read whole, as the engine lays them out for
    // the column's catalogue description (valid until the next call). The
    // column must name its table and field, as a plain column does.
    std::string_view ArraySlice();

    // Of an output column, before its query runs: the type its values are
    // fetched in; the engine converts each value into it. With `characters`,
    // text in UTF-8 (UTF8, UNICODE_FSS) is cut to that many characters after
    // each fetch: through a server a CHAR arrives padded to its length in
    // bytes, which the conversion keeps.
    void FetchAs(const TColumnType& type, unsigned characters = 0);

    // Parameters. A setter whose value needs another layout changes the
    // parameter's type; the message is laid out anew before the next execute.
    void SetAsString(std::string_view value);
    // Text in the given character set, as a VARCHAR of its length.
    void SetAsText(std::string_view value, unsigned charSet);
    // A new text blob on this parameter's connection holding `text` in the
    // given character set.
    void SetBlobText(std::string_view text, unsigned charSet);
    void SetAsInt64(std::int64_t value);
    void SetAsInteger(int value) { SetAsInt64(value); }
    void SetAsDouble(double value);
    void Clear();  // NULL

    // Takes the column's type, NULL state and value. Blob and array values are
    // copied by content into new ones on this parameter's own connection and
    // transaction, streamed in segments. The first call of a table lays the
    // message out; later calls with the same type only copy bytes.
    void Assign(const TIBXSQLVAR& column);
    // Looks at the text values Assign takes from now on (not owned; nullptr:
    // none). Kept when the parameter's type changes.
    void SetTextCheck(TTextCheck* check) noexcept { textCheck_ = check; }

    // Text values Assign takes are declared to the engine as of this
    // character set instead of the column's (a NONE column's bytes taken as
    // text of a named set); -1: as the column declares them.
    void SetAssignCharSet(int charSet) noexcept { assignCharSet_ = charSet; }

    // Names the column that receives an array value (the engine needs its
    // catalogue description). Only arrays use it.
    void SetOrigin(std::string relation, std::string field);

private:
    friend class TIBXSQLDA;
    struct ArrayCopy;

    unsigned char* data() const noexcept;
    std::int64_t rawInteger() const noexcept;  // SHORT/LONG/INT64 without scaling
    short& nullIndicator() const noexcept;
    void retype(const TColumnType& type);
    // Cuts a fetched VARCHAR in UTF-8 after that many characters (FetchAs).
    void cutToCharacters(unsigned characters) noexcept;
    template <class F>
    void applyToAll(F&& f);  // this parameter and those of the same name
    void copyBlob(const TIBXSQLVAR& column);
    // The blob parameter block for this parameter's type, made once.
    const std::vector<unsigned char>& blobParameters();
    const std::vector<unsigned char>& readParameters() const;
    void copyArray(const TIBXSQLVAR& column);
    std::string readBlob() const;

    TIBXSQLDA* owner_;
    unsigned index_;
    TColumnType type_;
    unsigned offset_ = 0;
    unsigned nullOffset_ = 0;
    std::string name_;
    std::string relation_;
    std::string field_;
    std::vector<unsigned> siblings_;        // other parameters of the same name
    std::vector<unsigned char> bpb_;        // blob parameter block for this type
    std::shared_ptr<ArrayCopy> arrayCopy_;  // array bounds, looked up once per table
    TTextCheck* textCheck_ = nullptr;
    int assignCharSet_ = -1;
};

}  // namespace ib
