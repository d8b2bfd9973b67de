#pragma once

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

namespace ib {

// Root of every error this project raises. `Message` is public and may be
// extended in place (the pump appends the record position before it offers an
// error and lets the same object travel on).
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : Message(std::move(message)) {}
    const char* what() const noexcept override { return Message.c_str(); }

    std::string Message;
};

// A failure reported by the database engine.
class EIBInterBaseError : public Exception {
public:
    EIBInterBaseError(std::string message, long ibErrorCode, long sqlCode,
                      std::vector<long> codes = {})
        : Exception(std::move(message)),
          IBErrorCode(ibErrorCode),
          SQLCode(sqlCode),
          Codes(std::move(codes)) {}

    // Whether the status vector holds `code`, first or further down.
    bool Has(long code) const { return std::find(Codes.begin(), Codes.end(), code) != Codes.end(); }

    // What the engine's status says, for the failures callers act on.
    // A unique constraint or a unique index of its own refused the row.
    bool IsDuplicateKey() const noexcept;
    // The rows refused a unique index or a foreign key being made: a
    // duplicate value, or a row that refers to none.
    bool IsRefusedByRows() const;
    // Another transaction holds the row: a deadlock, a lock time-out, or a
    // conflict without waiting.
    bool IsLockConflict() const noexcept;
    // Text the engine could not convert between character sets, or bytes
    // that are no text of their declared set.
    bool IsConversionError() const;
    // A value does not fit where it goes: text too long, a number too large.
    bool IsOutOfRange() const;
    // The server refused the user name and password.
    bool IsLoginRefused() const;
    // The login lacks a right the statement needs.
    bool IsNoPrivilege() const;
    // No row is to blame: the disk, the connection or the database failed,
    // or a right is missing. Every later row would fail the same way.
    bool IsOutsideTheRow() const;
    // The transaction can no longer be committed: undoing a failed
    // statement failed too, and the engine marked it invalid.
    bool IsTransactionInvalidated() const;
    // The disk the engine writes to is full (the operating system's "no
    // space" error, which the status carries after an I/O error).
    bool IsDiskFull() const;
    // A statement names a table, or a column, the database does not have.
    bool IsUnknownTable() const;
    bool IsUnknownColumn() const;

    long IBErrorCode;         // first gds code of the status vector, e.g. 335544665
    long SQLCode;             // the legacy SQLCODE derived from the status vector
    std::vector<long> Codes;  // every gds code of the status vector, in order
    long OSError = 0;         // the first errno the status carries, 0 when none
    std::string File;         // the file an I/O error names, empty when none
};

// A misuse of the access layer found before anything reached the engine
// (no database name, no active transaction, unknown column name, ...).
class EIBClientError : public Exception {
public:
    using Exception::Exception;
};

}  // namespace ib
