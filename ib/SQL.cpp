/*
 * Runs a statement through its life: setting the text drops any earlier preparation, Prepare turns
 * the text into an engine statement with described columns and parameters, and ExecQuery either
 * opens a cursor or executes directly. Rows are then fetched one at a time into the column buffer
 * by Next until the end flag is set. Engine calls share one status object, which turns reported
 * errors into exceptions except on the clean-up path. Attaching to another database or destroying
 * the object frees the engine handles first.
 */
#include "SQL.h"

#include <ibase.h>

#include "Database.h"
#include "Exception.h"
#include "FbApi.h"
#include "ParamParser.h"
#include "Transaction.h"

namespace ib {

namespace {
// Each line of `text` followed by CR LF; a line ends at CR LF, CR or LF.
std::string readBackForm(std::string_view text, int& lines) {
    // Text after the last line end counts as a line, but a final line end opens no further one:
    // "a\n\nb" gives three lines, "a\n" one, and empty text none.
    std::string form;
    lines = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        form.append(text.substr(start, end - start)).append("\r\n");
        ++lines;
        // Steps over the LF of a CR LF pair, which would otherwise count as an extra empty line.
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() &&
            text[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    return form;
}
}  // namespace

void TIBSQL::TSQLStrings::SetText(std::string_view text) {
    owner_.FreeHandle();
    given_.assign(text);
    text_ = readBackForm(text, count_);
}

TIBSQL::TIBSQL() : status_(std::make_unique<fb::Status>()) {}

// Delegating first means status_ exists before SetDatabase runs.
TIBSQL::TIBSQL(TIBDatabase* database) : TIBSQL() {
    SetDatabase(database);
}

TIBSQL::~TIBSQL() {
    FreeHandle();
    if (database_) database_->detach(this);
}

void TIBSQL::SetDatabase(TIBDatabase* database) {
    if (database == database_) return;
    FreeHandle();
    if (database_) database_->detach(this);
    database_ = database;
    if (database_) database_->attach(this);
}

// Unlike SetDatabase(nullptr), this makes no detach call back to the database.
void TIBSQL::forgetDatabase() noexcept {
    FreeHandle();
    database_ = nullptr;
}

TIBTransaction* TIBSQL::Transaction() const noexcept {
    if (transaction_) return transaction_;
    return database_ ? database_->DefaultTransaction() : nullptr;
}

Firebird::IAttachment* TIBSQL::attachmentHandle() const {
    if (!database_) throw EIBClientError("Statement has no database");
    return database_->attachment();
}

Firebird::ITransaction* TIBSQL::transactionHandle() const {
    TIBTransaction* transaction = Transaction();
    if (!transaction) throw EIBClientError("Statement has no transaction");
    return transaction->handle();
}

void TIBSQL::Prepare() {
    // The old preparation goes first, so a text that fails to prepare does not leave the previous
    // statement in place.
    FreeHandle();
    if (SQL.Count() == 0) throw EIBClientError("Empty SQL statement");
    ParsedSQL parsed = ParamCheck ? ParseParams(SQL.given_) : ParsedSQL{SQL.given_, {}};
    auto* attachment = attachmentHandle();
    auto* transaction = transactionHandle();
    auto& st = *status_;
    statement_.reset(st.call([&](auto* s) {
        return attachment->prepare(s, transaction, static_cast<unsigned>(parsed.text.size()),
                                   parsed.text.c_str(),
                                   static_cast<unsigned>(database_->SQLDialect()),
                                   Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    }));
    unsigned type = st.call([&](auto* s) { return statement_->getType(s); });
    // Just these two types get a cursor. Other statements go through execute, which also delivers
    // their output row if they have columns.
    isQuery_ = type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;

    fb::Ref<Firebird::IMessageMetadata> out(
        st.call([&](auto* s) { return statement_->getOutputMetadata(s); }));
    columns_.describe(out.get(), nullptr);
    fb::Ref<Firebird::IMessageMetadata> in(
        st.call([&](auto* s) { return statement_->getInputMetadata(s); }));
    // The names move into the member before describe gets their address, because parsed ends with
    // this function.
    paramNames_ = std::move(parsed.names);
    params_.describe(in.get(), &paramNames_);
}

void TIBSQL::requirePrepared() {
    if (!Prepared()) Prepare();
}

void TIBSQL::ExecQuery() {
    requirePrepared();
    auto* transaction = transactionHandle();
    auto& st = *status_;
    if (isQuery_) {
        // An earlier result must be closed before the same statement opens a new cursor.
        Close();
        cursor_.reset(st.call([&](auto* s) {
            return statement_->openCursor(s, transaction, params_.metadata(), params_.buffer(),
                                          columns_.metadata(), 0);
        }));
        recordCount_ = 0;
        // Next does nothing while eof_ is set, so it is cleared before the first fetch.
        eof_ = false;
        Next();
        return;
    }
    st.call([&](auto* s) {
        return statement_->execute(s, transaction, params_.metadata(), params_.buffer(),
                                   columns_.Count() ? columns_.metadata() : nullptr,
                                   columns_.Count() ? columns_.buffer() : nullptr);
    });
}

std::int64_t TIBSQL::RowsAffected() {
    requirePrepared();
    auto& st = *status_;
    return static_cast<std::int64_t>(
        st.call([&](auto* s) { return statement_->getAffectedRecords(s); }));
}

void TIBSQL::Next() {
    if (!cursor_ || eof_) return;
    auto& st = *status_;
    int result = cursor_->fetchNext(st.fresh(), columns_.buffer());
    // A failed fetch raises here, before the count or eof_ changes, so any other result than
    // RESULT_OK below means there are no more rows.
    st.check();
    if (result == Firebird::IStatus::RESULT_OK) {
        // Counts rows fetched so far, not the size of the result: it is 1 right after a query that
        // finds three rows.
        ++recordCount_;
        columns_.applyCharacterLimits();
    } else {
        eof_ = true;
    }
}

void TIBSQL::Close() {
    eof_ = true;
    if (!cursor_) return;
    // If the close raises, the local owner releases the cursor during unwinding, while statement_
    // stays prepared for another ExecQuery.
    auto cursor = std::move(cursor_);  // gone even when close fails
    status_->end(cursor, fb::Close);
}

// The cursor goes before the statement it was opened from. Failures are swallowed, since
// destructors and noexcept callers depend on this function.
void TIBSQL::FreeHandle() noexcept {
    eof_ = true;
    recordCount_ = 0;
    cursor_.reset();  // release() closes a still-open cursor
    if (statement_) status_->endSilently(statement_, fb::Free);
    columns_.clear();
    params_.clear();
}

TIBXSQLVAR& TIBSQL::FieldByName(std::string_view name) {
    if (TIBXSQLVAR* column = columns_.Find(name)) return *column;
    throw EIBClientError("Field \"" + std::string(name) + "\" not found");
}

// This lookup does not prepare the statement. Parameters are described in Prepare, so call that
// before setting them on a new text.
TIBXSQLVAR& TIBSQL::ParamByName(std::string_view name) {
    if (TIBXSQLVAR* param = params_.Find(name)) return *param;
    throw EIBClientError("Parameter \"" + std::string(name) + "\" not found");
}

}  // namespace ib
