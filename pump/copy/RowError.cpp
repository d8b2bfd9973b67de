/*
 * Turns the error that stopped a row into one that also says where the row is, keeping an engine
 * error's codes beside the extended text.
 */
#include "RowError.h"

#include <utility>

namespace pump {

namespace {

// Null when the cause did not come from the engine; callers then leave out the code or use zeros.
const ib::EIBInterBaseError* engineError(const ib::Exception& cause) {
    return dynamic_cast<const ib::EIBInterBaseError*>(&cause);
}

// "CAUSE (Record n of m[, Field F][, IBErrorCode c])"
std::string message(const ib::Exception& cause, const TRowPlace& place) {
    std::string position =
        "Record " + std::to_string(place.Record) + " of " + std::to_string(place.Records);
    if (!place.Field.empty()) position += ", Field " + place.Field;
    if (const auto* engine = engineError(cause))
        position += ", IBErrorCode " + std::to_string(engine->IBErrorCode);
    return cause.Message + " (" + position + ")";
}

}  // namespace

// Bases initialize in the order the class declares them, so message() reads `place` before the
// move empties it; keep EIBInterBaseError first.
ERowError::ERowError(const ib::Exception& cause, TRowPlace place)
    : ib::EIBInterBaseError(message(cause, place),
                            engineError(cause) ? engineError(cause)->IBErrorCode : 0,
                            engineError(cause) ? engineError(cause)->SQLCode : 0,
                            engineError(cause) ? engineError(cause)->Codes : std::vector<long>{}),
      TRowPlace(std::move(place)),
      Cause(cause.Message) {}

}  // namespace pump
