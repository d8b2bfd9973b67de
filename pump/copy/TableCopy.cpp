// Copying the rows of every table: counting pass, field map, the choice of
// path, the rows path (one prepared INSERT per table), batch commits,
// progress and recoverable errors.
#include <ibase.h>

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

#include "CharSets.h"
#include "CopyPath.h"
#include "RowError.h"
#include "common/TryFinally.h"
#include "ib/Database.h"
#include "ib/SQL.h"
#include "ib/Transaction.h"
#include "pump/KOVIBDataPump.h"
#include "pump/sql/QueryRows.h"
#include "pump/sql/Statements.h"

namespace pump {

namespace {

// Runs f, turning a std::exception that is not already one of ours into an
// ib::Exception, so that it can be offered to OnError and extended in place.
// A programming error (std::logic_error) or a lack of memory is no problem
// of a row's values: it travels as it is, never offered, never let pass.
template <class F>
void asPumpError(F&& f) {
    try {
        f();
    } catch (const ib::Exception&) {
        throw;
    } catch (const std::logic_error&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        throw ib::Exception(e.what());
    }
}

}  // namespace

void TKOVIBDataPump::PumpTables() {
    const int count = orderedSourceTables_.Count();
    for (int k = 0; k < count; ++k) {
        sourceTableName_ = orderedSourceTables_[k];
        targetTableName_ = orderedTargetTables_[k];
        throwIfStopped();
        PumpTable();
    }
}

void TKOVIBDataPump::prepareSourceQuery() {
    DoGetFilter(sourceFilter_);
    sourceSQL_->SQL.SetText(sql::SelectAll(sourceTableName_, source().SQLDialect()));
    if (!sourceFilter_.empty())
        sourceSQL_->SQL.SetText(sourceSQL_->SQL.Text() + sql::WhereClause(sourceFilter_));
    sourceSQL_->Prepare();
    checkNoFilterParams();
    fetchCharsAsVarying();
}

void TKOVIBDataPump::fetchCharsAsVarying() {
    // A CHAR in a set of several bytes a character arrives padded to its
    // length in bytes, and those blanks would become characters of a VARCHAR
    // target. Fetched as VARCHAR, the engine gives the value as its own
    // assignment does: the CHAR's characters with their blanks, no more.
    ib::TIBXSQLDA& columns = sourceSQL_->Current();
    charCharacters_.assign(static_cast<std::size_t>(columns.Count()), 0);
    for (int i = 0; i < columns.Count(); ++i) {
        ib::TColumnType type = columns[i].Type();
        const unsigned bytesPerCharacter = MaxBytesPerCharacter(type.CharSet);
        if (type.Type != SQL_TEXT || bytesPerCharacter < 2) continue;
        type.Type = SQL_VARYING;
        const unsigned characters = type.Length / bytesPerCharacter;
        columns[i].FetchAs(type, characters);
        charCharacters_[static_cast<std::size_t>(i)] = characters;
    }
}

void TKOVIBDataPump::checkNoFilterParams() {
    // A marker in the filter would reach the engine unbound and match nothing.
    if (sourceSQL_->Params().Count() > 0)
        throw ib::Exception(
            "The filter of table " + sourceTableName_ +
            " has an input parameter (a :NAME or ? marker) that nothing would bind; "
            "write the value into the filter itself");
}

void TKOVIBDataPump::CheckFilters() {
    const std::string current = sourceTableName_;
    common::TryFinally(
        [&] {
            for (const std::string& table : tableNames_) {
                sourceTableName_ = table;
                common::TryFinally([&] { prepareSourceQuery(); },
                                   [&] { sourceSQL_->FreeHandle(); });
            }
        },
        [&] { sourceTableName_ = current; });
}

std::int32_t TKOVIBDataPump::countSourceRows() {
    ib::TIBTransaction* transaction = source().DefaultTransaction();
    if (transaction && transaction->IsSnapshot()) {
        // The same snapshot shows the copy pass exactly these rows.
        ib::TIBSQL count(&source());
        std::string text = sql::CountAll(sourceTableName_, source().SQLDialect());
        if (!sourceFilter_.empty()) text += sql::WhereClause(sourceFilter_);
        count.SQL.SetText(text);
        count.ExecQuery();
        std::int64_t rows = 0;
        common::TryFinally([&] { rows = count.Fields(0).AsInt64(); }, [&] { count.Close(); });
        if (rows > std::numeric_limits<std::int32_t>::max())
            throw ib::Exception("Table " + sourceTableName_ +
                                " has more rows than the pump can count");
        return static_cast<std::int32_t>(rows);
    }
    // Without a snapshot only fetching every row counts what this pass sees.
    sourceSQL_->ExecQuery();
    common::TryFinally(
        [&] {
            while (!sourceSQL_->Eof()) sourceSQL_->Next();
        },
        [&] { sourceSQL_->Close(); });
    return sourceSQL_->RecordCount();
}

void TKOVIBDataPump::PumpTable() {
    prepareSourceQuery();
    common::TryFinally(
        [&] {
            recordsInput_ = 0;
            recordsOutput_ = 0;
            committedBatches_ = 0;
            tableTransfer_ = tmRows;
            transferFellBack_ = false;
            transferFallBackReason_.clear();
            columnsNotCopied_.clear();
            lossyColumns_.clear();
            charactersReplaced_ = 0;
            valuesLeftOut_ = 0;
            valuesChanged_ = 0;
            resetReplacedRows();
            DoTableBegin();
            common::TryFinally([&] { copyTable(); }, [&] { DoTableEnd(); });
        },
        [&] { sourceSQL_->FreeHandle(); });
}

void TKOVIBDataPump::copyTable() {
    if (!CountSourceRecords()) return;
    readTargetColumns();
    copyByPath();
    valuesChanged_ = countChangedValues();
}

void TKOVIBDataPump::copyByPath() {
    tableTransfer_ = chooseTransfer();
    if (tableTransfer_ == tmServer) {
        if (copyOnServer()) return;
        transferFellBack_ = true;
        tableTransfer_ = clientTransfer();
    }
    if (tableTransfer_ == tmBlocks) prepareInlineBlobs();
    DoLogSQL(source().Name, dpsDML, sourceSQL_->SQL.Text());
    sourceSQL_->ExecQuery();
    common::TryFinally(
        [&] {
            if (tableTransfer_ == tmBlocks)
                copyBlocks();
            else
                copyRows();
        },
        [&] { sourceSQL_->Close(); });
}

std::int64_t TKOVIBDataPump::countChangedValues() {
    if (lossyColumns_.empty()) return 0;
    ib::TIBXSQLDA& columns = sourceSQL_->Current();
    std::vector<sql::TLossyColumn> lossy;
    for (std::size_t i = 0; i < fieldMap_.size(); ++i) {
        const ib::TIBXSQLVAR& column = columns[fieldMap_[i]];
        const auto found = std::find_if(lossyColumns_.begin(), lossyColumns_.end(),
                                        [&](const auto& l) { return l.Column == column.Name(); });
        if (found == lossyColumns_.end()) continue;
        const bool fromChar = column.Type().Type == SQL_TEXT ||
                              charCharacters_[static_cast<std::size_t>(fieldMap_[i])] > 0;
        lossy.push_back(
            LossyColumnCheck(column.Name(), found->Loss, column.Type(), targetTypes_[i], fromChar));
    }
    std::string text = sql::CountChangedValues(sourceTableName_, lossy, source().SQLDialect());
    if (!sourceFilter_.empty()) text += sql::WhereClause(sourceFilter_);
    // In the run's source transaction: the rows the copy read.
    ib::TIBSQL count(&source());
    count.SQL.SetText(text);
    count.ExecQuery();
    std::int64_t changed = 0;
    common::TryFinally([&] { changed = count.Fields(0).AsInt64(); }, [&] { count.Close(); });
    return changed;
}

void TKOVIBDataPump::readTargetColumns() {
    targetSQL_->SQL.SetText(sql::SelectAll(targetTableName_, target().SQLDialect()));
    targetSQL_->Prepare();
    common::TryFinally([&] { BuildFieldMap(); }, [&] { targetSQL_->FreeHandle(); });
}

bool TKOVIBDataPump::anyInSourceCharSet() const {
    for (std::size_t i = 0; i < fieldMap_.size(); ++i)
        if (inSourceCharSet(i)) return true;
    return false;
}

bool TKOVIBDataPump::rowsNeededOneAtATime() const {
    // Handlers that watch single rows, and a log of every row's INSERT.
    return BeforePost || AfterPost || (OnLogSQL && logDML_);
}

TKOVIBDataPumpTransferMode TKOVIBDataPump::clientTransfer() const {
    if (fieldMap_.empty() || transferMode_ == tmRows) return tmRows;
    // Chosen explicitly, the faster paths run even with row handlers set.
    if (transferMode_ == tmAuto && rowsNeededOneAtATime()) return tmRows;
    // Array values need the catalogue per column and a parameter of their own.
    // Text blobs the engine converts to another set arrive unconverted from
    // a block's later rows (Firebird 3), so they go one row at a time.
    ib::TIBXSQLDA& columns = sourceSQL_->Current();
    for (std::size_t i = 0; i < fieldMap_.size(); ++i) {
        const ib::TIBXSQLVAR& column = columns[fieldMap_[i]];
        if (column.IsArray() || (column.IsBlob() && (convertsText(i) || inSourceCharSet(i))))
            return tmRows;
    }
    return tmBlocks;
}

TKOVIBDataPumpTransferMode TKOVIBDataPump::chooseTransfer() {
    const TKOVIBDataPumpTransferMode client = clientTransfer();
    if (client == tmRows) return tmRows;
    // NONE text read in a named set is checked on the client, byte by byte.
    if ((transferMode_ == tmAuto || transferMode_ == tmServer) && !externalSourceName().empty() &&
        !anyInSourceCharSet())
        return tmServer;
    return client;
}

void TKOVIBDataPump::copyRows() {
    prepareRowInsert();
    common::TryFinally(
        [&] {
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
            CommitWork();
            DoTableCommit();
        },
        [&] { targetSQL_->FreeHandle(); });
}

void TKOVIBDataPump::prepareRowInsert() {
    targetSQL_->SQL.SetText(BuildInsertSQL());
    targetSQL_->Prepare();
    // Arrays need the catalogue description of the receiving column.
    ib::TIBXSQLDA& columns = sourceSQL_->Current();
    for (std::size_t i = 0; i < fieldMap_.size(); ++i) {
        ib::TIBXSQLVAR& param = targetSQL_->Params()[static_cast<int>(i)];
        prepareTextParam(param, i);
        if (columns[fieldMap_[i]].IsArray())
            param.SetOrigin(targetTableName_, columns[fieldMap_[i]].Name());
    }
}

bool TKOVIBDataPump::CountSourceRecords() {
    try {
        asPumpError([&] { recordsInput_ = countSourceRows(); });
        return true;
    } catch (ib::Exception& e) {
        bool ignore = false;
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
    src.DefaultTransaction()->StartTransaction();
}

void TKOVIBDataPump::BuildFieldMap() {
    fieldMap_.clear();
    noneTextColumns_.clear();
    noneTextReadAs_.clear();
    targetColumns_.clear();
    targetTypes_.clear();
    columnsNotCopied_.clear();
    lossyColumns_.clear();
    const ib::TStringList readOnly = readOnlyTargetColumns();
    ib::TIBXSQLDA& columns = sourceSQL_->Current();
    for (int i = 0; i < columns.Count(); ++i) {
        const ib::TIBXSQLVAR* match = targetSQL_->Current().Find(columns[i].Name());
        // A computed target column cannot take a value; leaving it out keeps
        // the rest of the row.
        if (match && readOnly.IndexOf(match->Name()) < 0) {
            fieldMap_.push_back(i);
            targetColumns_.push_back(match->Name());
            targetTypes_.push_back(match->Type());
            if (auto loss = AssignmentLoss(columns[i].Type(), match->Type()))
                lossyColumns_.push_back({columns[i].Name(), *loss});
            noteNoneText(columns[i], *match);
        } else {
            columnsNotCopied_.push_back(columns[i].Name());
        }
    }
}

void TKOVIBDataPump::noteNoneText(const ib::TIBXSQLVAR& column, const ib::TIBXSQLVAR& target) {
    if (!sourceCharSet_.empty()) return;  // read in the named set
    if (!IsCharacterText(column.Type()) || CharSetId(column.Type()) != kCharSetNone) return;
    if (!IsCharacterText(target.Type()) || CharSetId(target.Type()) == kCharSetNone) return;
    noneTextColumns_.push_back(column.Name());
    if (noneTextReadAs_.empty())
        noneTextReadAs_ = CharSetName(this->target(), CharSetId(target.Type()));
}

ib::TStringList TKOVIBDataPump::readOnlyTargetColumns() {
    ib::TIBSQL query(&target());
    query.SQL.SetText(sql::kReadOnlyColumns);
    query.Prepare();
    return CatalogueNames(query, "TABLENAME", targetTableName_);
}

std::string TKOVIBDataPump::BuildInsertSQL() {
    return sql::InsertInto(targetTableName_, targetColumns_, target().SQLDialect());
}

ERowError TKOVIBDataPump::rowError(const ib::Exception& cause, const std::string& field) {
    std::string key;
    try {
        key = sourceRowKey();
    } catch (const ib::Exception&) {
        // The key only helps to find the row; its position says where it is.
    }
    return ERowError(cause, recordIndex_ + 1, recordsInput_, field, std::move(key));
}

void TKOVIBDataPump::AssignParams() {
    replacedMark_ = replacedSoFar();
    rowReplaced_ = 0;
    forgetReplacedRow();  // assigned again after its block failed
    ib::TIBXSQLDA& params = targetSQL_->Params();
    ib::TIBXSQLDA& columns = sourceSQL_->Current();
    for (std::size_t i = 0; i < fieldMap_.size(); ++i) {
        ib::TIBXSQLVAR& param = params[static_cast<int>(i)];
        const ib::TIBXSQLVAR& column = columns[fieldMap_[i]];
        try {
            asPumpError([&] { param.Assign(column); });
        } catch (ib::Exception& e) {
            if (replaceUndefinedBytes(e, i)) continue;
            ERowError error = rowError(e, column.Name());
            bool ignore = false;
            DoError(dpeFieldValue, error, ignore);
            if (!ignore) throw error;
            param.Clear();
            ++valuesLeftOut_;
        }
    }
}

void TKOVIBDataPump::insertRow() {
    try {
        asPumpError([&] {
            DoLogSQL(target().Name, dpsDML, targetSQL_->SQL.Text());
            targetSQL_->ExecQuery();
            ++recordsOutput_;
            charactersReplaced_ += replacedSoFar() - replacedMark_ + rowReplaced_;
        });
    } catch (ib::Exception& e) {
        auto* dbError = dynamic_cast<ib::EIBInterBaseError*>(&e);
        if (dbError && options_.Contains(dpIgnoreDuplicates) && dbError->IsDuplicateKey()) {
            forgetReplacedRow();
            return;
        }
        const int blamed = textColumnToBlame(e);
        if (blamed < 0) {
            ERowError error = rowError(e, "");
            bool ignore = false;
            DoError(dpeOther, error, ignore);
            if (!ignore || !dbError) throw error;
            forgetReplacedRow();
            return;
        }
        const auto column = static_cast<std::size_t>(blamed);
        if (!replacementCharacter_.empty() && replaceUnconvertible(column)) return insertRow();
        // NONE text the engine could not read as the column's set: say what helps.
        const std::string& name = sourceSQL_->Current()[fieldMap_[column]].Name();
        if (std::find(noneTextColumns_.begin(), noneTextColumns_.end(), name) !=
            noneTextColumns_.end())
            e.Message += "\n" + NoneTextHint(noneTextReadAs_);
        // A value the column cannot take is a field error, as in AssignParams:
        // let pass, the field goes in as NULL.
        ERowError error = rowError(e, name);
        bool ignore = false;
        DoError(dpeFieldValue, error, ignore);
        if (!ignore) throw error;
        targetSQL_->Params()[blamed].Clear();
        ++valuesLeftOut_;
        insertRow();
    }
}

void TKOVIBDataPump::CheckCommit() {
    settleReplacedRows();  // the rows up to here arrived or were left out
    if (options_.Contains(dpSingleTransaction)) return;
    // Once per multiple reached: rows that fail or are skipped leave the
    // output count where it is and must not commit again.
    if (commitRecords_ <= 0 || recordsOutput_ / commitRecords_ <= committedBatches_) return;
    committedBatches_ = recordsOutput_ / commitRecords_;
    CommitWork();
    DoTableCommit();
}

void TKOVIBDataPump::CommitWork() {
    // In a single transaction the copy is committed once, at its end.
    if (!options_.Contains(dpSingleTransaction)) CommitAndRestart(target());
}

void TKOVIBDataPump::CheckProgress() {
    std::int32_t step = recordsInput_ / 100;
    if (step == 0) step = 1;
    if (recordsOutput_ % step != 0) return;
    reportProgress();
}

void TKOVIBDataPump::reportProgress() {
    // The copy pass can meet rows the counting pass did not see (another
    // writer between the passes); the bar then stays full instead of failing.
    std::int64_t percent =
        recordsInput_ > 0 ? static_cast<std::int64_t>(recordsOutput_) * 100 / recordsInput_ : 100;
    DoProgress(static_cast<std::int32_t>(std::min<std::int64_t>(percent, 100)));
}

}  // namespace pump
