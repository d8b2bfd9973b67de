#pragma once
// A row the copy could not take: where it is, the field whose value was the
// problem, the row's key, and the error itself, as members a handler of
// OnError may read. The message is built from them.

#include <cstdint>
#include <string>

#include "ib/Exception.h"

namespace pump {

// An engine error's codes travel with it (IBErrorCode 0: the access layer or
// a handler raised the cause), so a caller that asks what the engine said
// still can.
class ERowError : public ib::EIBInterBaseError {
public:
    ERowError(const ib::Exception& cause, std::int32_t record, std::int32_t records,
              std::string field, std::string key);

    std::int32_t Record;   // the row's position in the source query, from 1
    std::int32_t Records;  // the rows of the source query
    std::string Field;     // the source column whose value failed; empty: the row
    std::string Key;       // the source row's primary key ("ID = 5"); empty: none
    std::string Cause;     // the error's own message
};

}  // namespace pump
