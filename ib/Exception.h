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

    long IBErrorCode;         // first gds code of the status vector, e.g. 335544665
    long SQLCode;             // the legacy SQLCODE derived from the status vector
    std::vector<long> Codes;  // every gds code of the status vector, in order
};

// A misuse of the access layer found before anything reached the engine
// (no database name, no active transaction, unknown column name, ...).
class EIBClientError : public Exception {
public:
    using Exception::Exception;
};

}  // namespace ib
