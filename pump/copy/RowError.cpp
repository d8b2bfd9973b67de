#include "RowError.h"

#include <utility>

namespace pump {

namespace {

const ib::EIBInterBaseError* engineError(const ib::Exception& cause) {
    return dynamic_cast<const ib::EIBInterBaseError*>(&cause);
}

// "CAUSE (Record n of m[, Field F][, IBErrorCode c])"
std::string message(const ib::Exception& cause, std::int32_t record, std::int32_t records,
                    const std::string& field) {
    std::string position = "Record " + std::to_string(record) + " of " + std::to_string(records);
    if (!field.empty()) position += ", Field " + field;
    if (const auto* engine = engineError(cause))
        position += ", IBErrorCode " + std::to_string(engine->IBErrorCode);
    return cause.Message + " (" + position + ")";
}

}  // namespace

ERowError::ERowError(const ib::Exception& cause, std::int32_t record, std::int32_t records,
                     std::string field, std::string key)
    : ib::EIBInterBaseError(message(cause, record, records, field),
                            engineError(cause) ? engineError(cause)->IBErrorCode : 0,
                            engineError(cause) ? engineError(cause)->SQLCode : 0,
                            engineError(cause) ? engineError(cause)->Codes : std::vector<long>{}),
      Record(record),
      Records(records),
      Field(std::move(field)),
      Key(std::move(key)),
      Cause(cause.Message) {}

}  // namespace pump
