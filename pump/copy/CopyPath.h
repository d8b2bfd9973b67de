#pragma once
// Rules of the copy path that need no database: which errors are duplicates,
// which assignments lose something, which source the target's server opens.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CopyTypes.h"
#include "ib/Exception.h"
#include "ib/XSQLVar.h"
#include "pump/sql/Statements.h"

namespace pump {

// Blobs of at most this many bytes travel in the blocks path as parameters
// of the block, read on the source in the same fetch; larger ones are
// streamed. Kept small enough that a block of 100 rows with a few blob
// columns stays far below the engine's message limit.
constexpr unsigned kInlineBlobBytes = 8000;

// Rows per EXECUTE BLOCK of the blocks path, for a table whose rows travel
// as `rowTypes` (its values, then the bytes of its inline blobs) into
// `columns` (`inlined` marks those whose blob travels inline): as many as
// the engine allows in one block's INSERTs, parameters, text and message,
// at most 100, and at most `commitRecords` when that is above 0; at least 1.
int BlockRows(const std::string& table, const std::vector<std::string>& columns,
              const std::vector<bool>& inlined, const std::vector<ib::TColumnType>& rowTypes,
              std::int32_t commitRecords, const std::vector<sql::THeldText>& held = {});

// The one table of conversions: what a value of type `from` may lose when
// assigned to a column of type `to`, judged from the types alone; nothing
// when the assignment keeps every value. Lossy columns are named before the
// copy; after it, the values they changed are counted by comparing the
// rows (TableComparison.h), by the rules Verify uses.
std::optional<TKOVIBDataPumpLoss> AssignmentLoss(const ib::TColumnType& from,
                                                 const ib::TColumnType& to);

// The name under which the engine that opens `targetName` opens the
// database `sourceName` itself, or "" when it cannot: both attached through
// the same server (the same "host:" or "host/port:" prefix, letter case
// aside), whose engine then opens the source's path; or both plain paths,
// opened by the embedded engine of this process. A name of another protocol
// (inet://, xnet://, wnet://) is neither.
std::string ExternalSourceName(const std::string& targetName, const std::string& sourceName);

}  // namespace pump
