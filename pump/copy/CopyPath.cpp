#include "CopyPath.h"

#include <ibase.h>

#include <algorithm>
#include <cstring>

#include "CharSets.h"
#include "ib/StringList.h"
#include "pump/sql/ColumnTypes.h"
#include "pump/sql/Statements.h"

namespace pump {

namespace {

unsigned characters(const ib::TColumnType& t) {
    return t.Length / MaxBytesPerCharacter(CharSetId(t));
}

bool isMoment(unsigned type) {
    return type == SQL_TYPE_DATE || type == SQL_TYPE_TIME || type == SQL_TIMESTAMP;
}

bool isTextBlob(const ib::TColumnType& t) {
    return t.Type == SQL_BLOB && t.SubType == isc_blob_text;
}

// The most significant digits an exact type holds, and those a float keeps
// for every value of that many digits (FLT_DIG, DBL_DIG).
unsigned exactDigits(const ib::TColumnType& t) {
    return t.Length == 2 ? 5 : (t.Length == 4 ? 10 : 19);
}
unsigned floatDigits(const ib::TColumnType& t) {
    return t.Type == SQL_FLOAT ? 6 : 15;
}

}  // namespace

std::optional<TKOVIBDataPumpLoss> AssignmentLoss(const ib::TColumnType& from,
                                                 const ib::TColumnType& to) {
    const unsigned f = from.Type, t = to.Type;
    if (IsExactType(f) && IsExactType(t)) {
        if (to.Scale > from.Scale) return dplScale;
        // Digits before the point: the same width with fewer of them, or a
        // narrower integer.
        if (to.Length < from.Length || (to.Length == from.Length && to.Scale < from.Scale))
            return dplRange;
        return std::nullopt;
    }
    // A double (a dialect 1 NUMERIC among them) may hold more decimal places
    // than an exact column keeps.
    if (IsFloatingType(f) && IsExactType(t)) return dplScale;
    if (IsExactType(f) && IsFloatingType(t))
        return exactDigits(from) > floatDigits(to) ? std::optional(dplPrecision) : std::nullopt;
    if (f == SQL_DOUBLE && t == SQL_FLOAT) return dplPrecision;
    if (f == SQL_TIMESTAMP && t == SQL_TYPE_DATE) return dplTimeOfDay;
    if (f == SQL_TIMESTAMP && t == SQL_TYPE_TIME) return dplDate;
    if (f == SQL_TYPE_TIME && t == SQL_TIMESTAMP) return dplDateAdded;
    if (IsTextType(f) && (IsExactType(t) || IsFloatingType(t) || isMoment(t))) return dplTextRead;
    if (IsFloatingType(f) && IsTextType(t)) return dplFloatText;
    if (IsTextType(t) && ((IsTextType(f) && characters(from) > characters(to)) || isTextBlob(from)))
        return dplLength;
    return std::nullopt;
}

namespace {
// A name in the URL form of a network protocol: inet://, inet4://, inet6://,
// xnet://, wnet://.
bool isProtocolName(const std::string& name) {
    for (const char* protocol : {"inet:", "inet4:", "inet6:", "xnet:", "wnet:"})
        if (ib::SameText(name.substr(0, std::strlen(protocol)), protocol)) return true;
    return false;
}

// "host:" or "host/port:" of a name that goes through a server; "" for a
// plain path (a drive letter such as "C:" is a path, not a host) or another
// protocol's name.
std::string serverPrefix(const std::string& name) {
    const auto colon = name.find(':');
    if (colon == std::string::npos || colon < 2 || isProtocolName(name)) return {};
    return name.substr(0, colon + 1);
}

bool isPlainPath(const std::string& name) {
    return !name.empty() && serverPrefix(name).empty() && !isProtocolName(name);
}
}  // namespace

std::string ExternalSourceName(const std::string& targetName, const std::string& sourceName) {
    if (isPlainPath(targetName) && isPlainPath(sourceName)) return sourceName;
    const std::string target = serverPrefix(targetName), source = serverPrefix(sourceName);
    if (target.empty() || !ib::SameText(target, source)) return {};
    return sourceName.substr(source.size());
}

namespace {

// Engine limits for one block (Firebird 3): at most 255 INSERTs on one table
// ("too many contexts"), 32,767 parameters, a statement text of 64 KB and a
// message of about 10 MB. The rate is flat from 10 to 100 rows and drops
// beyond 200, so 100 is the cap.
constexpr int kMaxBlockRows = 100;
constexpr std::size_t kMaxParams = 32000;
constexpr std::size_t kMaxText = 60000;
constexpr std::size_t kMaxMessage = 8u << 20;

// Bytes of every value of a row as the source message holds them.
std::size_t valueBytes(const std::vector<ib::TColumnType>& types) {
    std::size_t bytes = 0;
    for (const auto& t : types)
        bytes += t.Length + 2 + 2 + 8;  // value, VARCHAR prefix, NULL flag, alignment
    return bytes;
}

}  // namespace

int BlockRows(const std::string& table, const std::vector<std::string>& columns,
              const std::vector<bool>& inlined, const std::vector<ib::TColumnType>& rowTypes,
              std::int32_t commitRecords, const std::vector<sql::THeldText>& held) {
    const std::size_t rowBytes = valueBytes(rowTypes);
    std::size_t rows = kMaxBlockRows;
    rows = std::min(rows, kMaxParams / std::max<std::size_t>(columns.size(), 1));
    rows = std::min(rows, kMaxMessage / std::max<std::size_t>(rowBytes, 1));
    // The text grows by the same length per row (up to the digits of the row number).
    const std::size_t one = sql::InsertBlock(table, columns, 1, inlined, 3, held).size();
    const std::size_t two = sql::InsertBlock(table, columns, 2, inlined, 3, held).size();
    const std::size_t perRow = two - one + 2 * columns.size();
    rows = std::min(rows, one >= kMaxText ? 1 : 1 + (kMaxText - one) / perRow);
    // A commit interval shorter than a block makes the block shorter.
    if (commitRecords > 0) rows = std::min(rows, static_cast<std::size_t>(commitRecords));
    return static_cast<int>(std::max<std::size_t>(rows, 1));
}

}  // namespace pump
