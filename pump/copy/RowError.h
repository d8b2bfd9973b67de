#pragma once
// A row the copy could not take: where it is, the field whose value was the
// problem, the row's key, and the error itself, as members a handler of
// OnError may read. The message is built from them.

#include <cstdint>
#include <string>

#include "ib/Exception.h"

namespace pump {

// Where a failed row is, as the copy knows it.
struct TRowPlace {
    std::int32_t Record = 0;   // the row's position in the source query, from 1
    std::int32_t Records = 0;  // the rows of the source query
    std::string Table;         // the source table
    std::string Field;         // the source column whose value failed; empty: the row
    // The source column whose value the row's error points to: Field, or the
    // one whose value does not fit its target column; empty: none found.
    std::string Column;
    std::string Key;  // the source row's primary key ("ID = 5"); empty: none
    // Column's text value's own length in characters; -1: no text, or a set
    // whose characters are not counted here.
    std::int64_t ValueCharacters = -1;
};

// An engine error's codes travel with it (IBErrorCode 0: the access layer or
// a handler raised the cause), so a caller that asks what the engine said
// still can.
class ERowError : public ib::EIBInterBaseError, public TRowPlace {
public:
    ERowError(const ib::Exception& cause, TRowPlace place);

    std::string Cause;  // the error's own message
};

}  // namespace pump
