#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ib {

class TIBXSQLDA;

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

    // Parameters. A setter whose value needs another layout changes the
    // parameter's type; the message is laid out anew before the next execute.
    void SetAsString(std::string_view value);
    void SetAsInt64(std::int64_t value);
    void SetAsInteger(int value) { SetAsInt64(value); }
    void SetAsDouble(double value);
    void Clear();  // NULL

    // Takes the column's type, NULL state and value. Blob and array values are
    // copied by content into new ones on this parameter's own connection and
    // transaction, streamed in segments. The first call of a table lays the
    // message out; later calls with the same type only copy bytes.
    void Assign(const TIBXSQLVAR& column);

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
    template <class F>
    void applyToAll(F&& f);  // this parameter and those of the same name
    void copyBlob(const TIBXSQLVAR& column);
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
};

}  // namespace ib
