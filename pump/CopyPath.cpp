#include "CopyPath.h"

#include <ibase.h>

#include "ib/StringList.h"

namespace pump {

namespace {

bool isExact(unsigned type) {
    return type == SQL_SHORT || type == SQL_LONG || type == SQL_INT64;
}
bool isText(unsigned type) {
    return type == SQL_TEXT || type == SQL_VARYING;
}

// The most bytes one character takes in a character set, by the engine's
// fixed set numbers; 1 for the single-byte sets.
unsigned maxBytesPerChar(unsigned charSet) {
    switch (charSet & 0xFFu) {
        case 3:  // UNICODE_FSS
            return 3;
        case 4:   // UTF8
        case 69:  // GB18030
            return 4;
        case 5:   // SJIS_0208
        case 6:   // EUCJ_0208
        case 44:  // KSC_5601
        case 56:  // BIG_5
        case 57:  // GB_2312
        case 67:  // GBK
        case 68:  // CP943C
            return 2;
        default:
            return 1;
    }
}

unsigned characters(const ib::TColumnType& t) {
    return t.Length / maxBytesPerChar(t.CharSet);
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
