/*
 * Sorts engine errors into kinds by their gds codes. IsDuplicateKey and IsLockConflict look at the
 * first code alone; the other tests search the whole of Codes, where the telling code may stand
 * behind a more general one. An error built without Codes therefore matches only those two, or
 * IsDiskFull by its message.
 */
#include "Exception.h"

#include <ibase.h>

namespace ib {

bool EIBInterBaseError::IsDuplicateKey() const noexcept {
    return IBErrorCode == isc_unique_key_violation || IBErrorCode == isc_no_dup;
}

// Wider than IsDuplicateKey: with isc_no_dup as the second code this is true and IsDuplicateKey
// false.
bool EIBInterBaseError::IsRefusedByRows() const {
    return Has(isc_no_dup) || Has(isc_unique_key_violation) || Has(isc_foreign_key);
}

bool EIBInterBaseError::IsLockConflict() const noexcept {
    return IBErrorCode == isc_deadlock || IBErrorCode == isc_lock_timeout ||
           IBErrorCode == isc_lock_conflict;
}

bool EIBInterBaseError::IsConversionError() const {
    return Has(isc_transliteration_failed) || Has(isc_malformed_string);
}

// The engine reports both string truncation and numeric overflow under this general code.
bool EIBInterBaseError::IsOutOfRange() const {
    return Has(isc_arith_except);
}

bool EIBInterBaseError::IsLoginRefused() const {
    return Has(isc_login);
}

bool EIBInterBaseError::IsNoPrivilege() const {
    return Has(isc_no_priv) || Has(isc_dyn_no_priv);
}

// Includes both codes of IsTransactionInvalidated, so an error that is true there is true here as
// well.
bool EIBInterBaseError::IsOutsideTheRow() const {
    for (long code : {isc_io_error, isc_io_write_err, isc_io_read_err, isc_io_create_err,
                      isc_network_error, isc_net_read_err, isc_net_write_err,
                      isc_lost_db_connection, isc_conn_lost, isc_shutdown, isc_att_shutdown,
                      isc_shutinprog, isc_bad_db_handle, isc_read_only_database, isc_virmemexh,
                      isc_bug_check, isc_db_corrupt, isc_savepoint_backout_err, isc_trans_invalid})
        if (Has(code)) return true;
    return IsNoPrivilege();
}

bool EIBInterBaseError::IsTransactionInvalidated() const {
    return Has(isc_savepoint_backout_err) || Has(isc_trans_invalid);
}

bool EIBInterBaseError::IsDiskFull() const {
    // ENOSPC, as the engine's status gives it after an I/O error; where the
    // code did not travel (another system's server), its words.
    constexpr long kNoSpace = 28;
    // The number counts only beside an I/O code; alone it does not prove a full disk.
    if (OSError == kNoSpace && (Has(isc_io_error) || Has(isc_io_write_err))) return true;
    return Message.find("No space left on device") != std::string::npos ||
           Message.find("There is not enough space on the disk") != std::string::npos;
}

bool EIBInterBaseError::IsUnknownTable() const {
    return Has(isc_dsql_relation_err);
}

bool EIBInterBaseError::IsUnknownColumn() const {
    return Has(isc_dsql_field_err);
}

}  // namespace ib
