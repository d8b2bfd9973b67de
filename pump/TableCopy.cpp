// Copying the rows of every table: counting pass, field map, one prepared
// INSERT per table, batch commits, progress and recoverable errors.
#include <ibase.h>

#include "KOVIBDataPump.h"
#include "QueryRows.h"
#include "Statements.h"
#include "TryFinally.h"

namespace pump {

namespace {

// Runs f, turning any std::exception that is not already one of ours into an
// ib::Exception, so that it can be offered to OnError and extended in place.
template <class F>
void asPumpError(F&& f) {
    // Errors that are already ib::Exception pass with their dynamic type intact, which insertRow
    // and appendRecordPosition need for their casts to EIBInterBaseError.
    try {
        f();
    } catch (const ib::Exception&) {
        throw;
    } catch (const std::exception& e) {
        throw ib::Exception(e.what());
    }
}

}  // namespace

// The two ordered lists pair up by index. The current names are kept in members because PumpTable
// and the methods below it read them from there, so both must be set before it is called.
void TKOVIBDataPump::PumpTables() {
    const int count = orderedSourceTables_.Count();
    for (int k = 0; k < count; ++k) {
        sourceTableName_ = orderedSourceTables_[k];
        targetTableName_ = orderedTargetTables_[k];
        throwIfStopped();
        PumpTable();
    }
}

// SELECT * is used so that a column's position here is the index that fieldMap_ stores. An empty
// filter leaves the statement without a WHERE clause, since WHERE () would not parse.
void TKOVIBDataPump::prepareSourceQuery() {
    std::string filter;
    DoGetFilter(filter);
    sourceSQL_->SQL.SetText(sql::SelectAll(sourceTableName_));
    if (!filter.empty()) sourceSQL_->SQL.SetText(sourceSQL_->SQL.Text() + sql::WhereClause(filter));
    sourceSQL_->Prepare();
}

std::int32_t TKOVIBDataPump::countSourceRows() {
    // Fetching every row counts exactly what the copy pass will meet, filter
    // included, in the same snapshot.
    sourceSQL_->ExecQuery();
    // Closing the cursor even after a failed fetch lets copyTable execute the same prepared
    // statement again for the copy pass.
    TryFinally(
        [&] {
            while (!sourceSQL_->Eof()) sourceSQL_->Next();
        },
        [&] { sourceSQL_->Close(); });
    return sourceSQL_->RecordCount();
}

// The two nested finally steps undo different things: DoTableEnd follows every DoTableBegin that
// returned, while FreeHandle runs even if DoTableBegin throws. The counters are reset first, so an
// event handler never sees the previous table's numbers.
void TKOVIBDataPump::PumpTable() {
    prepareSourceQuery();
    TryFinally(
        [&] {
            recordsInput_ = 0;
            recordsOutput_ = 0;
            DoTableBegin();
            TryFinally([&] { copyTable(); }, [&] { DoTableEnd(); });
        },
        [&] { sourceSQL_->FreeHandle(); });
}

void TKOVIBDataPump::copyTable() {
    // False means that counting failed and OnError chose to go on: the table is skipped, yet
    // PumpTable still raises DoTableEnd for it.
    if (!CountSourceRecords()) return;
    DoLogSQL(source().Name, dpsDML, sourceSQL_->SQL.Text());
    sourceSQL_->ExecQuery();
    TryFinally([&] { copyRows(); }, [&] { sourceSQL_->Close(); });
}

void TKOVIBDataPump::copyRows() {
    // The SELECT on the target is opened only for its column descriptions, which BuildFieldMap
    // reads through Current(). It must be closed before targetSQL_ is given the INSERT text, and
    // the map must exist before BuildInsertSQL lists its columns.
    targetSQL_->SQL.SetText(sql::SelectAll(targetTableName_));
    targetSQL_->ExecQuery();
    TryFinally([&] { BuildFieldMap(); }, [&] { targetSQL_->Close(); });
    targetSQL_->SQL.SetText(BuildInsertSQL());
    targetSQL_->Prepare();
    TryFinally(
        [&] {
            // Arrays need the catalogue description of the receiving column.
            ib::TIBXSQLDA& columns = sourceSQL_->Current();
            for (std::size_t i = 0; i < fieldMap_.size(); ++i)
                if (columns[fieldMap_[i]].IsArray())
                    targetSQL_->Params()[static_cast<int>(i)].SetOrigin(targetTableName_,
                                                                        columns[fieldMap_[i]].Name());
            // recordIndex_ counts from zero and moves with the source cursor, also past rows that
            // were not inserted, so error positions refer to source rows and not to
            // recordsOutput_.
            recordIndex_ = 0;
            while (!sourceSQL_->Eof()) {
                throwIfStopped();
                AssignParams();
                DoBeforePost();
                insertRow();
                DoAfterPost();
                CheckCommit();
                CheckProgress();
                sourceSQL_->Next();
                ++recordIndex_;
            }
            // Reached only when the loop ends without an exception; rows sent since the last batch
            // commit are still pending here.
            commitCopy();
            DoTableCommit();
        },
        [&] { targetSQL_->FreeHandle(); });
}

bool TKOVIBDataPump::CountSourceRecords() {
    try {
        asPumpError([&] { recordsInput_ = countSourceRows(); });
        return true;
    } catch (ib::Exception& e) {
        bool ignore = false;
        // Counting failures go to OnError as dpeTableIntegrity. Without consent the same exception
        // goes on up and ends the run; with it, the source is reconnected and the table is given
        // up.
        DoError(dpeTableIntegrity, e, ignore);
        if (!ignore) throw;
    }
    ReconnectSource();
    return false;
}

void TKOVIBDataPump::ReconnectSource() {
    ib::TIBDatabase& src = source();
    src.Close();
    src.Open();
    // The default transaction is started explicitly after the reopening because the run goes on
    // with the next table's source query.
    src.DefaultTransaction()->StartTransaction();
}

// Pairs columns by name and keeps source positions. With source A, B, C, D and target A, C, D
// where C is computed, B has no match and C is read-only, so fieldMap_ becomes {0, 3}: parameter 0
// takes A and parameter 1 takes D.
void TKOVIBDataPump::BuildFieldMap() {
    fieldMap_.clear();
    const ib::TStringList readOnly = readOnlyTargetColumns();
    ib::TIBXSQLDA& columns = sourceSQL_->Current();
    for (int i = 0; i < columns.Count(); ++i) {
        const ib::TIBXSQLVAR* match = targetSQL_->Current().Find(columns[i].Name());
        // A computed target column cannot take a value; leaving it out keeps
        // the rest of the row.
        if (match && readOnly.IndexOf(match->Name()) < 0) fieldMap_.push_back(i);
    }
}

ib::TStringList TKOVIBDataPump::readOnlyTargetColumns() {
    ib::TIBSQL query(&target());
    query.SQL.SetText(sql::kReadOnlyColumns);
    query.Prepare();
    query.ParamByName("TABLENAME").SetAsString(targetTableName_);
    ib::TStringList names;
    ForEachRow(query, [&](ib::TIBSQL& row) {
        // Catalogue names can come padded with blanks; untrimmed they would not match the column
        // names that BuildFieldMap looks up.
        names.Add(row.Fields(0).AsTrimString());
        return true;
    });
    return names;
}

std::string TKOVIBDataPump::BuildInsertSQL() {
    std::vector<std::string> columns;
    // Listing the columns in fieldMap_ order is what makes parameter i belong to source column
    // fieldMap_[i], as copyRows and AssignParams assume.
    for (int i : fieldMap_) columns.push_back(sourceSQL_->Fields(i).Name());
    return sql::InsertInto(targetTableName_, columns);
}

namespace {
// " (Record n of m[, Field F][, IBErrorCode c])" appended to the message.
void appendRecordPosition(ib::Exception& e, std::int32_t recordIndex, std::int32_t recordsInput,
                          const std::string* field) {
    // The zero-based index is shown from one: index 4 of 200 rows with field PRICE gives "(Record
    // 5 of 200, Field PRICE)".
    std::string position = "Record " + std::to_string(recordIndex + 1) + " of " + std::to_string(recordsInput);
    if (field) position += ", Field " + *field;
    if (const auto* dbError = dynamic_cast<const ib::EIBInterBaseError*>(&e))
        position += ", IBErrorCode " + std::to_string(dbError->IBErrorCode);
    e.Message += " (" + position + ")";
}
}  // namespace

void TKOVIBDataPump::AssignParams() {
    ib::TIBXSQLDA& params = targetSQL_->Params();
    ib::TIBXSQLDA& columns = sourceSQL_->Current();
    for (std::size_t i = 0; i < fieldMap_.size(); ++i) {
        ib::TIBXSQLVAR& param = params[static_cast<int>(i)];
        const ib::TIBXSQLVAR& column = columns[fieldMap_[i]];
        try {
            asPumpError([&] { param.Assign(column); });
        } catch (ib::Exception& e) {
            // The position is added before OnError is asked, so the handler sees it, and the later
            // rethrow carries it too because e refers to the exception object itself.
            appendRecordPosition(e, recordIndex_, recordsInput_, &column.Name());
            bool ignore = false;
            DoError(dpeFieldValue, e, ignore);
            if (!ignore) throw;
            // An ignored field error costs only this value: the parameter is cleared, so it does
            // not keep the previous row's value, and the row is still sent.
            param.Clear();
        }
    }
}

void TKOVIBDataPump::insertRow() {
    try {
        asPumpError([&] {
            DoLogSQL(target().Name, dpsDML, targetSQL_->SQL.Text());
            targetSQL_->ExecQuery();
            // Counted after ExecQuery returns, so recordsOutput_ holds only rows the target
            // accepted.
            ++recordsOutput_;
        });
    } catch (ib::Exception& e) {
        auto* dbError = dynamic_cast<ib::EIBInterBaseError*>(&e);
        // With dpIgnoreDuplicates a unique key violation is passed over without asking OnError and
        // without being counted.
        if (dbError && options_.Contains(dpIgnoreDuplicates) && dbError->IBErrorCode == isc_unique_key_violation)
            return;
        appendRecordPosition(e, recordIndex_, recordsInput_, nullptr);
        bool ignore = false;
        DoError(dpeOther, e, ignore);
        // Consent to ignore counts only for database errors; any other exception is rethrown even
        // if the handler set ignore.
        if (!ignore || !dbError) throw;
    }
}

void TKOVIBDataPump::CheckCommit() {
    if (options_.Contains(dpSingleTransaction)) return;
    // Testing for a positive value first keeps the modulo from dividing by zero; zero or less
    // turns batch commits off. With 500, a commit follows rows 500, 1000 and so on.
    if (commitRecords_ > 0 && recordsOutput_ % commitRecords_ == 0) {
        CommitAndRestart(target());
        DoTableCommit();
    }
}

void TKOVIBDataPump::CheckProgress() {
    // Limits progress events to about a hundred per table: 250 rows give a step of 2, and tables
    // under 200 rows a step of 1. The product below is taken in 64 bits because 30,000,000 rows
    // times 100 would overflow 32.
    std::int32_t step = recordsInput_ / 100;
    if (step == 0) step = 1;
    if (recordsOutput_ % step != 0) return;
    // The copy pass can meet rows the counting pass did not see (another
    // writer between the passes); the bar then stays full instead of failing.
    std::int64_t percent =
        recordsInput_ > 0 ? static_cast<std::int64_t>(recordsOutput_) * 100 / recordsInput_ : 100;
    DoProgress(static_cast<std::int32_t>(std::min<std::int64_t>(percent, 100)));
}

}  // namespace pump
