// One table's copy: the counting pass, the column pairs, the choice of path,
// the rows path (one prepared INSERT per table), commits, progress and
// recoverable errors.
#include "TableCopy.h"

#include <ibase.h>

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include "CharSets.h"
#include "CopyPath.h"
#include "TableComparison.h"
#include "common/TryFinally.h"
#include "ib/Database.h"
#include "ib/Identifier.h"
#include "ib/Transaction.h"
#include "pump/sql/CheckClause.h"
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

void CommitAndRestart(ib::TIBDatabase& database) {
    ib::TIBTransaction* transaction = database.DefaultTransaction();
    transaction->Commit();
    transaction->StartTransaction();
}

void Reconnect(ib::TIBDatabase& database) {
    database.Close();
    database.Open();
    database.DefaultTransaction()->StartTransaction();
}

void RequireOneCondition(const std::string& table, std::string_view filter) {
    if (const std::optional<std::string_view> fault = sql::ExpressionFault(filter))
        throw ECheckError("The filter of table " + table +
                          " is not one condition: " + std::string(*fault) +
                          ". The run puts it in parentheses beside its own conditions: write it "
                          "as one expression");
}

TTableCopy::TTableCopy(TTableCopySetup setup, const TTextConversion& text, TTableEvents& events)
    : setup_(std::move(setup)),
      text_(text),
      events_(events),
      sourceSQL_(std::make_unique<ib::TIBSQL>(setup_.Source)),
      targetSQL_(std::make_unique<ib::TIBSQL>(setup_.Target)) {}

TTableCopy::~TTableCopy() = default;

void TTableCopy::Release() noexcept {
    sourceSQL_.reset();
    targetSQL_.reset();
    nextPiece_.reset();
    probes_.clear();
}

void TTableCopy::PrepareSource() {
    if (setup_.Filter)
        filter_ = *setup_.Filter;
    else
        events_.GetFilter(filter_);
    RequireOneCondition(setup_.SourceTable, filter_);
    // The filter goes on a line of its own, as the statement log shows it.
    sourceSQL_->SQL.SetText(sql::SelectAll(setup_.SourceTable, source().SQLDialect()));
    if (!filter_.empty())
        sourceSQL_->SQL.SetText(sourceSQL_->SQL.Text() + sql::WhereClause(filter_));
    sourceSQL_->Prepare();
    checkNoFilterParams();
    readTextInItsOwnSet();
    fetchCharsAsVarying();
}

void TTableCopy::readTextInItsOwnSet() {
    // A connection set that cannot hold every character would fail the whole
    // table at its first value outside it. Such text is read as its bytes
    // and declared in the set it is held in: the target's engine converts
    // it, or fails that one row, naming its column.
    const std::vector<TStoredText> held = TextBeyondConnectionSet(source(), setup_.SourceTable);
    sourceItems_.clear();
    heldIn_.assign(static_cast<std::size_t>(sourceSQL_->Current().Count()), std::nullopt);
    if (held.empty()) return;
    const int dialect = source().SQLDialect();
    for (int i = 0; i < sourceSQL_->Current().Count(); ++i) {
        const ib::TIBXSQLVAR& column = sourceSQL_->Current()[i];
        const auto stored = std::find_if(held.begin(), held.end(), [&](const TStoredText& t) {
            return t.Column == column.Name();
        });
        std::string item = ib::QuoteIdentifier(column.Name(), dialect);
        if (stored != held.end() && IsCharacterText(column.Type())) {
            ib::TColumnType type = column.Type();
            type.CharSet = stored->CharSet;
            const bool blob = type.Type == SQL_BLOB;
            if (!blob) type = {SQL_VARYING, 0, 0, stored->Bytes, stored->CharSet};
            item = sql::ColumnAsBytes(column.Name(), blob ? 0 : stored->Bytes, dialect);
            const unsigned characters = stored->Bytes / MaxBytesPerCharacter(stored->CharSet);
            heldIn_[static_cast<std::size_t>(i)] =
                THeldColumn{type, {stored->SetName, stored->Bytes, characters, blob}};
        }
        sourceItems_.push_back(std::move(item));
    }
    std::string text = sql::SelectItems(setup_.SourceTable, sourceItems_, dialect);
    if (!filter_.empty()) text += sql::WhereClause(filter_);
    sourceSQL_->SQL.SetText(text);
    sourceSQL_->Prepare();
}

TTableReport TTableCopy::Snapshot() const {
    return {setup_.SourceTable,
            setup_.TargetTable,
            recordsInput_,
            recordsOutput_,
            recordsCommitted_,
            copiedWhole_,
            transfer_,
            fellBack_,
            fallBackReason_,
            pathReason_,
            notCopied_,
            lossy_,
            valuesLeftOut_,
            valuesChanged_,
            changedRows_,
            fromDefault_,
            noneText_,
            noneTextReadAs_,
            text_.CharactersReplaced(),
            text_.ReplacedRows(),
            text_.RowsWithReplacements(),
            rebuilt_};
}

void TTableCopy::fetchCharsAsVarying() {
    // A CHAR in a set of several bytes a character arrives padded to its
    // length in bytes, and those blanks would become characters of a VARCHAR
    // target. Fetched as VARCHAR, the engine gives the value as its own
    // assignment does: the CHAR's characters with their blanks, no more.
    ib::TIBXSQLDA& columns = sourceSQL_->Current();
    charAsVarchar_.assign(static_cast<std::size_t>(columns.Count()), 0);
    for (int i = 0; i < columns.Count(); ++i) {
        ib::TColumnType type = columns[i].Type();
        const unsigned bytesPerCharacter = MaxBytesPerCharacter(type.CharSet);
        if (type.Type != SQL_TEXT || bytesPerCharacter < 2) continue;
        type.Type = SQL_VARYING;
        const unsigned characters = type.Length / bytesPerCharacter;
        columns[i].FetchAs(type, characters);
        charAsVarchar_[static_cast<std::size_t>(i)] = characters;
    }
}

void TTableCopy::checkNoFilterParams() {
    // A marker in the filter would reach the engine unbound and match nothing.
    if (sourceSQL_->Params().Count() > 0)
        throw ib::Exception(
            "The filter of table " + setup_.SourceTable +
            " has an input parameter (a :NAME or ? marker) that nothing would bind; "
            "write the value into the filter itself");
}

std::int32_t TTableCopy::CountRows() {
    ib::TIBTransaction* transaction = source().DefaultTransaction();
    if (transaction && transaction->IsSnapshot()) {
        // The same snapshot shows the copy pass exactly these rows.
        const std::int64_t rows = pump::CountRows(source(), setup_.SourceTable, filter_);
        if (rows > std::numeric_limits<std::int32_t>::max())
            throw ib::Exception("Table " + setup_.SourceTable +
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

bool TTableCopy::CountSourceRecords() {
    try {
        asPumpError([&] { recordsInput_ = CountRows(); });
        return true;
    } catch (ib::Exception& e) {
        const auto* dbError = dynamic_cast<const ib::EIBInterBaseError*>(&e);
        if (dbError && dbError->IsOutsideTheRow()) throw;
        bool ignore = false;
        events_.Error(dpeTableIntegrity, e, ignore);
        if (!ignore) throw;
    }
    events_.Reconnect(source());
    return false;
}

void TTableCopy::Copy() {
    if (!CountSourceRecords()) return;
    PairColumns();
    try {
        copyByPath();
    } catch (...) {
        // What was not committed is undone: the count says what the target holds.
        recordsOutput_ = recordsCommitted_;
        throw;
    }
    copiedWhole_ = true;
    valuesChanged_ = countChangedValues();
    if (setup_.AfterCopy)
        rebuilt_ = setup_.AfterCopy([this](const std::string& statement) {
            events_.LogSQL(target().Name, dpsDDL, statement);
        });
}

void TTableCopy::PairColumns() {
    targetSQL_->SQL.SetText(sql::SelectAll(setup_.TargetTable, target().SQLDialect()));
    targetSQL_->Prepare();
    common::TryFinally(
        [&] {
            columns_.clear();
            textChecks_.clear();
            notCopied_.clear();
            lossy_.clear();
            fromDefault_.clear();
            noneText_.clear();
            noneTextReadAs_.clear();
            const ib::TStringList readOnly = readOnlyTargetColumns();
            ib::TIBXSQLDA& columns = sourceSQL_->Current();
            for (int i = 0; i < columns.Count(); ++i) {
                const ib::TIBXSQLVAR& column = columns[i];
                const ib::TIBXSQLVAR* match = targetSQL_->Current().Find(column.Name());
                // A computed target column cannot take a value; leaving it
                // out keeps the rest of the row.
                if (!match || readOnly.IndexOf(match->Name()) >= 0) {
                    notCopied_.push_back(column.Name());
                    continue;
                }
                const std::size_t pair = columns_.size();
                columns_.push_back({i, column.Name(), match->Name(), match->Type(),
                                    charAsVarchar_[static_cast<std::size_t>(i)],
                                    text_.ReadsInNamedSet(column.Type()), -1});
                textChecks_.push_back(columns_.back().InNamedSet
                                          ? text_.ColumnCheck([this, pair] { noteReplaced(pair); })
                                          : nullptr);
                if (auto loss = AssignmentLoss(sourceType(i), match->Type()))
                    lossy_.push_back({column.Name(), *loss});
                noteNoneText(column, *match);
            }
            ib::TIBXSQLDA& targetColumns = targetSQL_->Current();
            for (int i = 0; i < targetColumns.Count(); ++i) {
                const std::string& name = targetColumns[i].Name();
                const bool paired =
                    std::any_of(columns_.begin(), columns_.end(),
                                [&](const TColumnPair& pair) { return pair.TargetName == name; });
                if (!paired && readOnly.IndexOf(name) < 0) fromDefault_.push_back(name);
            }
        },
        [&] { targetSQL_->FreeHandle(); });
}

void TTableCopy::noteNoneText(const ib::TIBXSQLVAR& column, const ib::TIBXSQLVAR& target) {
    if (text_.NamedSet()) return;  // read in the named set
    if (!IsCharacterText(column.Type()) || CharSetId(column.Type()) != kCharSetNone) return;
    if (!IsCharacterText(target.Type()) || CharSetId(target.Type()) == kCharSetNone) return;
    noneText_.push_back(column.Name());
    if (noneTextReadAs_.empty())
        noneTextReadAs_ = CharSetName(this->target(), CharSetId(target.Type()));
}

ib::TStringList TTableCopy::readOnlyTargetColumns() {
    ib::TIBSQL query(&target());
    query.SQL.SetText(sql::kReadOnlyColumns);
    query.Prepare();
    return CatalogueNames(query, "TABLENAME", setup_.TargetTable);
}

const ib::TColumnType& TTableCopy::SourceType(const TColumnPair& pair) const {
    return sourceType(pair.Source);
}

const ib::TColumnType& TTableCopy::sourceType(int column) const {
    const auto& held = heldIn_[static_cast<std::size_t>(column)];
    return held ? held->Type : sourceSQL_->Current()[column].Type();
}

bool TTableCopy::ConvertsText(const TColumnPair& pair) const {
    return text_.Converts(SourceType(pair), pair.TargetType, source(), target());
}

TKOVIBDataPumpTransferMode TTableCopy::clientPath(std::string* reason) const {
    auto because = [&](TKOVIBDataPumpTransferMode path, const std::string& why) {
        if (reason && setup_.Transfer != path) *reason = why;
        return path;
    };
    if (columns_.empty() || setup_.Transfer == tmRows) return tmRows;
    // Chosen explicitly, the faster paths run even with row handlers set.
    if (setup_.Transfer == tmAuto && setup_.RowsOneAtATime)
        return because(tmRows, setup_.LogsRows ? "each row's statement is logged"
                                               : "a handler watches each row");
    // Array values need the catalogue per column and a parameter of their own.
    // Text blobs the engine converts to another set arrive unconverted from
    // a block's later rows (Firebird 3), so they go one row at a time.
    for (const TColumnPair& pair : columns_) {
        const ib::TIBXSQLVAR& column = sourceSQL_->Current()[pair.Source];
        if (column.IsArray()) return because(tmRows, "array column " + pair.SourceName);
        if (column.IsBlob() && (ConvertsText(pair) || pair.InNamedSet))
            return because(tmRows, "text blob " + pair.SourceName + " changes character set");
    }
    return tmBlocks;
}

TKOVIBDataPumpTransferMode TTableCopy::ChoosePath(std::string* reason) const {
    const TKOVIBDataPumpTransferMode client = clientPath(reason);
    if (client == tmRows || setup_.Transfer == tmBlocks) return client;
    // NONE text read in a named set is checked on the client, byte by byte.
    const auto inNamedSet = std::find_if(columns_.begin(), columns_.end(),
                                         [](const TColumnPair& p) { return p.InNamedSet; });
    const auto heldText = std::find_if(columns_.begin(), columns_.end(), [&](const TColumnPair& p) {
        return heldIn_[static_cast<std::size_t>(p.Source)].has_value();
    });
    std::string why;
    if (setup_.ExternalSource.empty())
        why = "the target's engine cannot open the source itself";
    else if (inNamedSet != columns_.end())
        why = "NONE text of " + inNamedSet->SourceName + " is read as " + text_.NamedSet()->Name +
              " on the client";
    else if (heldText != columns_.end())
        why =
            "text of " + heldText->SourceName +
            " is read in its own character set, which the connection's cannot hold, on the client";
    else
        return tmServer;
    if (reason)
        *reason = setup_.Transfer == tmServer ? "the server path was asked, but " + why : why;
    return client;
}

void TTableCopy::copyByPath() {
    transfer_ = ChoosePath(&pathReason_);
    if (transfer_ == tmServer) {
        if (copyOnServer()) return;
        fellBack_ = true;
        transfer_ = clientPath();
    }
    if (transfer_ == tmBlocks) prepareInlineBlobs();
    if (nextPiece_) resumeAfterPieces();
    events_.LogSQL(source().Name, dpsDML, sourceSQL_->SQL.Text());
    sourceSQL_->ExecQuery();
    common::TryFinally(
        [&] {
            if (transfer_ == tmBlocks)
                copyBlocks();
            else
                copyRows();
        },
        [&] { sourceSQL_->Close(); });
}

std::int64_t TTableCopy::countChangedValues() {
    changedRows_.clear();
    if (lossy_.empty()) return 0;
    std::vector<std::string> lossy;
    for (const auto& column : lossy_) lossy.push_back(column.Column);
    // The rows as they arrived against the rows the copy read, in the run's
    // transactions, by the rules Verify uses.
    TCompareColumns columns = CompareColumns(*this, &lossy);
    const bool keyed = !columns.Key.empty();
    TKOVIBDataPumpTableCheck check;
    CompareTable(*this, std::move(columns), check, [this] { events_.ThrowIfStopped(); });
    if (keyed && !check.Unordered) {
        // Rows only on one side (failed, or kept by the target) are no change.
        for (const std::string& difference : check.Differences)
            if (!difference.ends_with(kMissingInTheTarget) &&
                !difference.ends_with(kExtraInTheTarget))
                changedRows_.push_back(difference);
        return check.ValuesChanged;
    }
    // Without a key a changed row is one missing and one extra; a failed
    // row is only missing.
    return std::min(check.RowsMissing, check.RowsExtra);
}

std::string TTableCopy::InsertStatement() const {
    std::vector<std::string> names;
    std::vector<sql::THeldText> declared;
    for (const TColumnPair& pair : columns_) {
        names.push_back(pair.TargetName);
        const auto& held = heldIn_[static_cast<std::size_t>(pair.Source)];
        declared.push_back(held ? held->Declared : sql::THeldText{});
    }
    return sql::InsertInto(setup_.TargetTable, names, target().SQLDialect(), declared);
}

void TTableCopy::prepareTextParam(ib::TIBXSQLVAR& param, std::size_t pair) {
    text_.PrepareParam(param, SourceType(columns_[pair]), textChecks_[pair].get());
}

// --- the rows path ---------------------------------------------------------------

void TTableCopy::prepareRowInsert() {
    targetSQL_->SQL.SetText(InsertStatement());
    targetSQL_->Prepare();
    // Arrays need the catalogue description of the receiving column.
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        ib::TIBXSQLVAR& param = targetSQL_->Params()[static_cast<int>(i)];
        prepareTextParam(param, i);
        if (sourceSQL_->Current()[columns_[i].Source].IsArray())
            param.SetOrigin(setup_.TargetTable, columns_[i].SourceName);
    }
}

void TTableCopy::copyRows() {
    prepareRowInsert();
    common::TryFinally(
        [&] {
            recordIndex_ = 0;
            while (!sourceSQL_->Eof()) {
                events_.ThrowIfStopped();
                copyRow();
                CheckProgress();
                sourceSQL_->Next();
                ++recordIndex_;
            }
            commitWork(true);
            events_.TableCommit();
        },
        [&] { targetSQL_->FreeHandle(); });
}

void TTableCopy::copyRow() {
    AssignParams();
    events_.BeforePost();
    insertRow();
    events_.AfterPost();
    CheckCommit();
}

ERowError TTableCopy::rowError(const ib::Exception& cause, int field) {
    TRowPlace place;
    place.Record = recordsBefore_ + recordIndex_ + 1;
    place.Records = recordsInput_;
    place.Table = setup_.SourceTable;
    if (field >= 0) place.Field = columns_[static_cast<std::size_t>(field)].SourceName;
    try {
        place.Key = sourceRowKey();
        // A row's error names no field; a value too long or too large is found
        // by trying each alone.
        const int column = field >= 0 ? field : columnToBlame(cause, OutOfRange);
        if (column >= 0) {
            place.Column = columns_[static_cast<std::size_t>(column)].SourceName;
            place.ValueCharacters = sourceCharacters(static_cast<std::size_t>(column));
        }
    } catch (const ib::Exception&) {
        // The key and the column only help to find the row; its position says where it is.
    }
    return ERowError(cause, std::move(place));
}

void TTableCopy::AssignParams() {
    rowLeftOut_ = 0;
    text_.BeginRows();
    text_.ForgetRow(recordIndex_ + 1);  // assigned again after its block failed
    ib::TIBXSQLDA& params = targetSQL_->Params();
    ib::TIBXSQLDA& columns = sourceSQL_->Current();
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        ib::TIBXSQLVAR& param = params[static_cast<int>(i)];
        const ib::TIBXSQLVAR& column = columns[columns_[i].Source];
        try {
            asPumpError([&] { param.Assign(column); });
        } catch (ib::Exception& e) {
            if (text_.ReplaceUndefinedBytes(e, column, param)) {
                noteReplaced(i);
                continue;
            }
            ERowError error = rowError(e, static_cast<int>(i));
            bool ignore = false;
            events_.Error(dpeFieldValue, error, ignore);
            if (!ignore) throw error;
            param.Clear();
            ++rowLeftOut_;
        }
    }
}

void TTableCopy::insertRow() {
    try {
        asPumpError([&] {
            events_.LogSQL(target().Name, dpsDML, targetSQL_->SQL.Text());
            targetSQL_->ExecQuery();
            ++recordsOutput_;
            valuesLeftOut_ += std::exchange(rowLeftOut_, 0);
            text_.RowsArrived();
        });
    } catch (ib::Exception& e) {
        auto* dbError = dynamic_cast<ib::EIBInterBaseError*>(&e);
        // Not offered as the row's: letting it pass would only fail every row after it.
        if (dbError && dbError->IsOutsideTheRow()) throw;
        if (dbError && setup_.IgnoreDuplicates && dbError->IsDuplicateKey()) {
            text_.ForgetRow(recordIndex_ + 1);
            return;
        }
        const int blamed = columnToBlame(e, Unconvertible);
        if (blamed < 0) {
            ERowError error = rowError(e, -1);
            bool ignore = false;
            events_.Error(dpeOther, error, ignore);
            if (!ignore || !dbError) throw error;
            text_.ForgetRow(recordIndex_ + 1);
            return;
        }
        const auto column = static_cast<std::size_t>(blamed);
        ib::TIBXSQLVAR& param = targetSQL_->Params()[blamed];
        if (text_.ReplaceUnconvertible(target(), setup_.TargetTable, columns_[column].TargetName,
                                       param)) {
            noteReplaced(column);
            return insertRow();
        }
        // NONE text the engine could not read as the column's set: say what helps.
        const std::string& name = columns_[column].SourceName;
        if (std::find(noneText_.begin(), noneText_.end(), name) != noneText_.end())
            e.Message += "\n" + NoneTextHint(noneTextReadAs_);
        // A value the column cannot take is a field error, as in AssignParams:
        // let pass, the field goes in as NULL.
        ERowError error = rowError(e, blamed);
        bool ignore = false;
        events_.Error(dpeFieldValue, error, ignore);
        if (!ignore) throw error;
        param.Clear();
        ++rowLeftOut_;
        insertRow();
    }
}

int TTableCopy::columnToBlame(const ib::Exception& e, TBlame blame) {
    const auto* dbError = dynamic_cast<const ib::EIBInterBaseError*>(&e);
    const auto fails = [blame](const ib::EIBInterBaseError& error) {
        return blame == Unconvertible ? error.IsConversionError() : error.IsOutOfRange();
    };
    if (!dbError || !fails(*dbError)) return -1;
    ib::TIBXSQLDA& params = targetSQL_->Params();
    // The column blamed last is tried first: failed rows tend to fail alike.
    for (std::size_t n = 0; n < columns_.size(); ++n) {
        const std::size_t i = (lastBlamed_ + n) % columns_.size();
        ib::TIBXSQLVAR& param = params[static_cast<int>(i)];
        const ib::TColumnType& type = columns_[i].TargetType;
        const bool suspect = blame == Unconvertible
                                 ? IsCharacterText(type)
                                 : type.Type != SQL_BLOB && type.Type != SQL_ARRAY;
        if (!suspect || param.IsNull()) continue;
        ib::TIBSQL& probe = columnProbe(i);
        probe.Params()[0].Assign(param);
        try {
            ForEachRow(probe, [](ib::TIBSQL&) { return false; });
        } catch (const ib::EIBInterBaseError& cause) {
            if (!fails(cause)) continue;
            lastBlamed_ = i;
            return static_cast<int>(i);
        }
    }
    return -1;
}

ib::TIBSQL& TTableCopy::columnProbe(std::size_t pair) {
    // Made at the first failed row that needs it and kept: a run whose rows
    // fail by the thousand would otherwise prepare a statement for each.
    if (probes_.empty()) probes_.resize(columns_.size());
    std::unique_ptr<ib::TIBSQL>& probe = probes_[pair];
    if (probe) return *probe;
    probe = std::make_unique<ib::TIBSQL>(&target());
    const auto& held = heldIn_[static_cast<std::size_t>(columns_[pair].Source)];
    probe->SQL.SetText(sql::CastToColumn(setup_.TargetTable, columns_[pair].TargetName,
                                         target().SQLDialect(),
                                         held ? held->Declared : sql::THeldText{}));
    probe->Prepare();
    return *probe;
}

std::int64_t TTableCopy::sourceCharacters(std::size_t pair) {
    const ib::TIBXSQLVAR& value = sourceSQL_->Current()[columns_[pair].Source];
    const auto& held = heldIn_[static_cast<std::size_t>(columns_[pair].Source)];
    const ib::TColumnType& type = held ? held->Type : value.Type();
    if (value.IsNull() || (type.Type != SQL_TEXT && type.Type != SQL_VARYING)) return -1;
    return CharactersIn(value.AsBytes(), CharSetId(type));
}

std::string TTableCopy::sourceRowKey() {
    ib::TIBXSQLDA& row = sourceSQL_->Current();
    if (!sourceKeyRead_) {
        ib::TIBSQL keyColumns(&source());
        keyColumns.SQL.SetText(sql::kPrimaryKeyColumns);
        keyColumns.Prepare();
        for (const std::string& name : CatalogueNames(keyColumns, "TABLENAME", setup_.SourceTable))
            for (int i = 0; i < row.Count(); ++i)
                if (row[i].Name() == name) sourceKey_.push_back(i);
        sourceKeyRead_ = true;
    }
    std::string key;
    for (int i : sourceKey_) {
        const ib::TIBXSQLVAR& column = row[i];
        key += (key.empty() ? "" : ", ") + column.Name() + " = " +
               (column.IsNull() ? std::string("NULL") : column.AsTrimString());
    }
    return key;
}

void TTableCopy::noteReplaced(std::size_t column) {
    text_.NoteRow(recordIndex_ + 1, columns_[column].SourceName, [this] { return sourceRowKey(); });
}

// --- commits and progress -----------------------------------------------------------

void TTableCopy::CheckCommit() {
    text_.SettleRows(recordIndex_ + 1);  // the rows up to here arrived or were left out
    if (setup_.SingleTransaction) return;
    // Once per multiple reached: rows that fail or are skipped leave the
    // output count where it is and must not commit again.
    const std::int32_t every = setup_.CommitRecords;
    if (every <= 0 || recordsOutput_ / every <= committedBatches_) return;
    committedBatches_ = recordsOutput_ / every;
    commitWork();
    events_.TableCommit();
}

void TTableCopy::commitWork(bool last) {
    // Nothing is committed once a stop was asked: it may have come from
    // another thread while the work ran, too late to cancel a statement.
    events_.ThrowIfStopped();
    // In a single transaction the copy is committed once, by the run.
    if (setup_.SingleTransaction) return;
    if (last && setup_.BeforeLastCommit) setup_.BeforeLastCommit(target());
    CommitAndRestart(target());
    recordsCommitted_ = recordsOutput_;
}

void TTableCopy::CheckProgress() {
    std::int32_t step = recordsInput_ / 100;
    if (step == 0) step = 1;
    if (recordsOutput_ % step != 0) return;
    events_.Progress(percentDone());
}

std::int32_t TTableCopy::percentDone() const noexcept {
    return percentOf(recordsOutput_);
}

std::int32_t TTableCopy::percentOf(std::int32_t rows) const noexcept {
    // The copy pass can meet rows the counting pass did not see (another
    // writer between the passes); the bar then stays full instead of failing.
    const std::int64_t percent =
        recordsInput_ > 0 ? static_cast<std::int64_t>(rows) * 100 / recordsInput_ : 100;
    return static_cast<std::int32_t>(std::min<std::int64_t>(percent, 100));
}

}  // namespace pump
