#pragma once
// Kinds of column type, by the engine's type codes (<ibase.h>), which the
// copy's loss rules and the verification's comparisons share.

#include <ibase.h>

namespace pump {

inline bool IsExactType(unsigned type) {
    return type == SQL_SHORT || type == SQL_LONG || type == SQL_INT64;
}
inline bool IsFloatingType(unsigned type) {
    return type == SQL_FLOAT || type == SQL_DOUBLE || type == SQL_D_FLOAT;
}
inline bool IsTextType(unsigned type) {
    return type == SQL_TEXT || type == SQL_VARYING;
}

}  // namespace pump
