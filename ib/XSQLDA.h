#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "FbRef.h"
#include "XSQLVar.h"

namespace ib {

class TIBSQL;

// A message: the result columns or the parameters of one statement, with the
// buffer that holds their values.
class TIBXSQLDA {
public:
    explicit TIBXSQLDA(TIBSQL& statement);
    ~TIBXSQLDA();
    TIBXSQLDA(const TIBXSQLDA&) = delete;
    TIBXSQLDA& operator=(const TIBXSQLDA&) = delete;

    int Count() const noexcept { return static_cast<int>(vars_.size()); }
    TIBXSQLVAR& operator[](int i) { return vars_.at(static_cast<std::size_t>(i)); }
    const TIBXSQLVAR& operator[](int i) const { return vars_.at(static_cast<std::size_t>(i)); }
    // Exact name first, else the first that differs only in letter case.
    TIBXSQLVAR* Find(std::string_view name);

    // Gives value i the type types[i] and lays the message out once; cheaper
    // than a type per value when a message holds many rows' values.
    void SetTypes(const std::vector<TColumnType>& types);
    // Takes the values (and NULL states) of the first Count() entries of
    // `other`, whose first Count() entries must have the same types: one copy
    // of bytes. Raises EIBClientError when the layouts differ.
    void CopyPrefixFrom(const TIBXSQLDA& other);
    // The message's byte length.
    std::size_t Size() const noexcept { return buffer_.size(); }

    // Access-layer internals.
    void describe(Firebird::IMessageMetadata* metadata, const std::vector<std::string>* names);
    void clear() noexcept;
    // Lays the message out again after `changed` took a new type; the other
    // values keep theirs.
    void relayout(const TIBXSQLVAR& changed);
    // Value `index` is cut to `characters` characters after each fetch.
    void limitCharacters(unsigned index, unsigned characters);
    // After a fetch: the cuts asked for by limitCharacters.
    void applyCharacterLimits() noexcept;
    unsigned char* buffer() noexcept { return buffer_.data(); }
    Firebird::IMessageMetadata* metadata() const noexcept { return metadata_.get(); }
    TIBSQL& statement() const noexcept { return statement_; }
    // A scratch buffer for streaming blob segments, allocated on first use.
    unsigned char* segmentBuffer();
    static constexpr unsigned kSegmentSize = 32768;

private:
    void place(Firebird::IMessageMetadata* metadata);

    TIBSQL& statement_;
    fb::Ref<Firebird::IMessageMetadata> metadata_;
    std::vector<unsigned char> buffer_;
    std::vector<TIBXSQLVAR> vars_;
    std::unique_ptr<unsigned char[]> segment_;
    struct TCharacterLimit {
        unsigned index;
        unsigned characters;
    };
    std::vector<TCharacterLimit> characterLimits_;
};

}  // namespace ib
