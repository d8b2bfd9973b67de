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

}  // namespace

std::optional<TKOVIBDataPumpLoss> AssignmentLoss(const ib::TColumnType& from,
                                                 const ib::TColumnType& to) {
    if (IsExactType(from.Type) && IsExactType(to.Type)) {
        if (to.Scale > from.Scale) return dplScale;
        // Digits before the point: the same width with fewer of them, or a
        // narrower integer.
        if (to.Length < from.Length || (to.Length == from.Length && to.Scale < from.Scale))
            return dplRange;
        return std::nullopt;
    }
    // A double (a dialect 1 NUMERIC among them) may hold more decimal places
    // than an exact column keeps.
    if (IsFloatingType(from.Type) && IsExactType(to.Type)) return dplScale;
    if (from.Type == SQL_DOUBLE && to.Type == SQL_FLOAT) return dplPrecision;
    if (from.Type == SQL_TIMESTAMP && to.Type == SQL_TYPE_DATE) return dplTimeOfDay;
    if (from.Type == SQL_TIMESTAMP && to.Type == SQL_TYPE_TIME) return dplDate;
    if (IsTextType(from.Type) && IsTextType(to.Type) && characters(from) > characters(to))
        return dplLength;
    return std::nullopt;
}

sql::TLossyColumn LossyColumnCheck(const std::string& column, TKOVIBDataPumpLoss loss,
                                   const ib::TColumnType& from, const ib::TColumnType& to,
                                   bool fromChar) {
    using Kind = sql::TLossyColumn::TKind;
    sql::TLossyColumn check{column, Kind::Never, to.Scale, characters(to)};
    switch (loss) {
        case dplScale:
            check.Kind = Kind::Scale;
            break;
        case dplPrecision:
            check.Kind = Kind::Precision;
            break;
        case dplTimeOfDay:
            check.Kind = Kind::TimeOfDay;
            break;
        case dplDate:
            check.Kind = Kind::Date;
            break;
        case dplLength:
            // Too long a value fails; a VARCHAR may lose only trailing blanks.
            if (!fromChar && from.Type == SQL_VARYING) check.Kind = Kind::BlanksCut;
            break;
        case dplRange:  // fails instead
            break;
    }
    return check;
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
              std::int32_t commitRecords) {
    const std::size_t rowBytes = valueBytes(rowTypes);
    std::size_t rows = kMaxBlockRows;
    rows = std::min(rows, kMaxParams / std::max<std::size_t>(columns.size(), 1));
    rows = std::min(rows, kMaxMessage / std::max<std::size_t>(rowBytes, 1));
    // The text grows by the same length per row (up to the digits of the row number).
    const std::size_t one = sql::InsertBlock(table, columns, 1, inlined).size();
    const std::size_t two = sql::InsertBlock(table, columns, 2, inlined).size();
    const std::size_t perRow = two - one + 2 * columns.size();
    rows = std::min(rows, one >= kMaxText ? 1 : 1 + (kMaxText - one) / perRow);
    // A commit interval shorter than a block makes the block shorter.
    if (commitRecords > 0) rows = std::min(rows, static_cast<std::size_t>(commitRecords));
    return static_cast<int>(std::max<std::size_t>(rows, 1));
}

}  // namespace pump
