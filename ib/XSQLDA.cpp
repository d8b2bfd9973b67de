/*
 * Keeps the values of a statement's columns or parameters in one byte buffer whose layout the
 * engine computes. describe reads the types from the given metadata, relayout builds nullable
 * metadata from them, and place takes over the new offsets and a zeroed buffer of the right size.
 * When one value changes its type, relayout runs again and carries the other values across, so a
 * pointer into the buffer must not be kept over a type change.
 */
#include "XSQLDA.h"

#include <algorithm>
#include <cstring>

#include "Exception.h"
#include "FbApi.h"
#include "SQL.h"
#include "StringList.h"

namespace ib {

TIBXSQLDA::TIBXSQLDA(TIBSQL& statement) : statement_(statement) {}
TIBXSQLDA::~TIBXSQLDA() = default;

void TIBXSQLDA::clear() noexcept {
    // The limits refer to values by index, so they must not survive into the next description.
    characterLimits_.clear();
    vars_.clear();
    metadata_.reset();
    buffer_.clear();
}

void TIBXSQLDA::limitCharacters(unsigned index, unsigned characters) {
    for (auto& limit : characterLimits_)
        if (limit.index == index) {
            limit.characters = characters;
            return;
        }
    characterLimits_.push_back({index, characters});
}

void TIBXSQLDA::applyCharacterLimits() noexcept {
    for (const auto& limit : characterLimits_) vars_[limit.index].cutToCharacters(limit.characters);
}

TIBXSQLVAR* TIBXSQLDA::Find(std::string_view name) {
    // Two full passes, so that with values "id" and "ID" a search for "ID" finds the second one.
    // Returns null when neither pass matches.
    for (auto& var : vars_)
        if (var.name_ == name) return &var;
    for (auto& var : vars_)
        if (SameText(var.name_, name)) return &var;
    return nullptr;
}

void TIBXSQLDA::SetTypes(const std::vector<TColumnType>& types) {
    if (types.size() != vars_.size())
        throw EIBClientError("SetTypes: one type per value is needed");
    if (vars_.empty()) return;
    for (std::size_t i = 0; i < types.size(); ++i) {
        vars_[i].type_ = types[i];
        // Both caches were derived from the old type.
        vars_[i].bpb_.clear();
        vars_[i].arrayCopy_.reset();
    }
    buffer_.clear();  // nothing to keep: every type changed at once
    // With an empty buffer relayout copies nothing, so it does not matter which value is passed as
    // the changed one.
    relayout(vars_.front());
    for (auto& var : vars_) var.nullIndicator() = -1;
}

void TIBXSQLDA::CopyPrefixFrom(const TIBXSQLDA& other) {
    if (other.vars_.size() < vars_.size())
        throw EIBClientError("CopyPrefixFrom: the source message is shorter");
    for (std::size_t i = 0; i < vars_.size(); ++i) {
        const TIBXSQLVAR &a = vars_[i], &b = other.vars_[i];
        // Equal types are not enough for a raw copy of bytes; the places of value and null
        // indicator must match as well.
        if (!(a.type_ == b.type_) || a.offset_ != b.offset_ || a.nullOffset_ != b.nullOffset_)
            throw EIBClientError("CopyPrefixFrom: the messages are laid out differently");
    }
    // The source may hold more values behind the prefix, so the shorter size bounds the copy.
    std::memcpy(buffer_.data(), other.buffer_.data(),
                std::min(buffer_.size(), other.buffer_.size()));
}

void TIBXSQLDA::describe(Firebird::IMessageMetadata* metadata,
                         const std::vector<std::string>* names) {
    clear();
    auto& st = statement_.status();
    unsigned count = st.call([&](auto* s) { return metadata->getCount(s); });
    vars_.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        TIBXSQLVAR& var = vars_.emplace_back(*this, i);
        // The lowest bit only marks a nullable value: 449 becomes 448, SQL_VARYING. relayout sets
        // the bit again.
        var.type_.Type = st.call([&](auto* s) { return metadata->getType(s, i); }) & ~1u;
        var.type_.SubType = st.call([&](auto* s) { return metadata->getSubType(s, i); });
        var.type_.Scale = st.call([&](auto* s) { return metadata->getScale(s, i); });
        var.type_.Length = st.call([&](auto* s) { return metadata->getLength(s, i); });
        var.type_.CharSet = st.call([&](auto* s) { return metadata->getCharSet(s, i); });
        if (names) {
            // A list of names shorter than the message leaves the remaining values unnamed.
            if (i < names->size()) var.name_ = (*names)[i];
        } else {
            var.name_ = st.call([&](auto* s) { return metadata->getAlias(s, i); });
            var.relation_ = st.call([&](auto* s) { return metadata->getRelation(s, i); });
            var.field_ = st.call([&](auto* s) { return metadata->getField(s, i); });
        }
    }
    if (names) {  // link parameters that share a name
        // With the same name at 0, 2 and 5, value 0 gets the siblings 2 and 5, value 2 gets 0 and
        // 5, and so on. Unnamed values are never linked.
        for (auto& a : vars_)
            for (auto& b : vars_)
                if (&a != &b && !a.name_.empty() && a.name_ == b.name_)
                    a.siblings_.push_back(b.index_);
    }
    // Lay the message out ourselves so that every value is nullable.
    if (count) relayout(vars_.front());
    for (auto& var : vars_) var.nullIndicator() = -1;
}

void TIBXSQLDA::relayout(const TIBXSQLVAR& changed) {
    auto& st = statement_.status();
    auto count = static_cast<unsigned>(vars_.size());
    fb::Ref<Firebird::IMetadataBuilder> builder(
        st.call([&](auto* s) { return fb::master()->getMetadataBuilder(s, count); }));
    for (const auto& var : vars_) {
        const TColumnType& t = var.type_;
        unsigned i = var.index_;
        st.call([&](auto* s) { builder->setType(s, i, t.Type | 1u); });
        st.call([&](auto* s) { builder->setSubType(s, i, t.SubType); });
        st.call([&](auto* s) { builder->setLength(s, i, t.Length); });
        st.call([&](auto* s) { builder->setScale(s, i, t.Scale); });
        st.call([&](auto* s) { builder->setCharSet(s, i, t.CharSet); });
    }
    fb::Ref<Firebird::IMessageMetadata> metadata(
        st.call([&](auto* s) { return builder->getMetadata(s); }));

    // The old bytes and offsets are saved first because place overwrites both.
    std::vector<unsigned char> old = std::move(buffer_);
    std::vector<std::pair<unsigned, unsigned>> oldPlaces;
    for (const auto& var : vars_) oldPlaces.emplace_back(var.offset_, var.nullOffset_);
    place(metadata.get());
    if (old.empty()) return;
    for (auto& var : vars_) {
        auto [offset, nullOffset] = oldPlaces[var.index_];
        // The changed value keeps its NULL state, but its bytes stay zero because the old ones
        // have another type.
        std::memcpy(buffer_.data() + var.nullOffset_, old.data() + nullOffset, sizeof(short));
        if (&var == &changed) continue;
        // A varying value has a 2-byte length in front that Length does not count: Length 10 takes
        // 12 bytes.
        unsigned size = var.type_.Length + (var.type_.Type == SQL_VARYING ? 2u : 0u);
        std::memcpy(buffer_.data() + var.offset_, old.data() + offset, size);
    }
}

void TIBXSQLDA::place(Firebird::IMessageMetadata* metadata) {
    auto& st = statement_.status();
    for (auto& var : vars_) {
        unsigned i = var.index_;
        var.offset_ = st.call([&](auto* s) { return metadata->getOffset(s, i); });
        var.nullOffset_ = st.call([&](auto* s) { return metadata->getNullOffset(s, i); });
    }
    buffer_.assign(st.call([&](auto* s) { return metadata->getMessageLength(s); }), 0);
    // metadata_ needs a reference of its own, since the caller releases the one it holds.
    metadata->addRef();
    metadata_.reset(metadata);
}

unsigned char* TIBXSQLDA::segmentBuffer() {
    if (!segment_) segment_ = std::make_unique<unsigned char[]>(kSegmentSize);
    return segment_.get();
}

}  // namespace ib
