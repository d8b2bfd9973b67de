#include "CopyPath.h"

#include <ibase.h>

#include "CharSets.h"
#include "ib/StringList.h"

namespace pump {

namespace {

bool isExact(unsigned type) {
    return type == SQL_SHORT || type == SQL_LONG || type == SQL_INT64;
}
bool isText(unsigned type) {
    return type == SQL_TEXT || type == SQL_VARYING;
}

unsigned characters(const ib::TColumnType& t) {
    return t.Length / MaxBytesPerCharacter(CharSetId(t));
}

}  // namespace

std::optional<TKOVIBDataPumpLoss> AssignmentLoss(const ib::TColumnType& from,
                                                 const ib::TColumnType& to) {
    if (isExact(from.Type) && isExact(to.Type)) {
        if (to.Scale > from.Scale) return dplScale;
        // Digits before the point: the same width with fewer of them, or a
        // narrower integer.
        if (to.Length < from.Length || (to.Length == from.Length && to.Scale < from.Scale))
            return dplRange;
        return std::nullopt;
    }
    if (from.Type == SQL_DOUBLE && to.Type == SQL_FLOAT) return dplPrecision;
    if (from.Type == SQL_TIMESTAMP && to.Type == SQL_TYPE_DATE) return dplTimeOfDay;
    if (from.Type == SQL_TIMESTAMP && to.Type == SQL_TYPE_TIME) return dplDate;
    if (isText(from.Type) && isText(to.Type) && characters(from) > characters(to)) return dplLength;
    return std::nullopt;
}

namespace {
// "host:" or "host/port:" of a name that goes through a server; "" for a
// plain path (a drive letter such as "C:" is a path, not a host).
std::string serverPrefix(const std::string& name) {
    const auto colon = name.find(':');
    if (colon == std::string::npos || colon < 2) return {};
    if (name.compare(0, 6, "inet:/") == 0 || name.compare(0, 6, "xnet:/") == 0) return {};
    return name.substr(0, colon + 1);
}
}  // namespace

std::string ServerSourceName(const std::string& targetName, const std::string& sourceName) {
    const std::string target = serverPrefix(targetName), source = serverPrefix(sourceName);
    if (target.empty() || !ib::SameText(target, source)) return {};
    return sourceName.substr(source.size());
}

}  // namespace pump
