#include "Exception.h"

#include <ibase.h>

namespace ib {

bool EIBInterBaseError::IsDuplicateKey() const noexcept {
    return IBErrorCode == isc_unique_key_violation || IBErrorCode == isc_no_dup;
}

bool EIBInterBaseError::IsLockConflict() const noexcept {
    return IBErrorCode == isc_deadlock || IBErrorCode == isc_lock_timeout ||
           IBErrorCode == isc_lock_conflict;
}

bool EIBInterBaseError::IsConversionError() const {
    return Has(isc_transliteration_failed) || Has(isc_malformed_string);
}

bool EIBInterBaseError::IsNoPrivilege() const {
    return Has(isc_no_priv) || Has(isc_dyn_no_priv);
}

bool EIBInterBaseError::IsUnknownTable() const {
    return Has(isc_dsql_relation_err);
}

bool EIBInterBaseError::IsUnknownColumn() const {
    return Has(isc_dsql_field_err);
}

}  // namespace ib
