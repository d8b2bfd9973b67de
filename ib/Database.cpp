/*
 * Opens, creates, closes and drops one attachment through the Firebird client interface, and keeps
 * lists of the statements and transactions that use it. Open and CreateDatabase meet in attach,
 * which turns Params into a parameter block, connects and then reads the dialect. The listed
 * objects are not owned: they enter and leave through the public attach and detach overloads.
 * Close releases statements, then transactions, then the attachment, but leaves both lists filled;
 * the destructor goes on to make the listed objects forget this connection.
 */
#include "Database.h"

#include <ibase.h>

#include <algorithm>

#include "Exception.h"
#include "FbApi.h"
#include "SQL.h"
#include "Transaction.h"

namespace ib {

namespace {
struct DpbString {
    const char* name;
    unsigned char tag;
};
// buildDpb refuses a name that has no row here, so a new text parameter needs one.
constexpr DpbString kDpbStrings[] = {
    {"user_name", isc_dpb_user_name},
    {"password", isc_dpb_password},
    {"lc_ctype", isc_dpb_lc_ctype},
    {"sql_role_name", isc_dpb_sql_role_name},
};

int readDialect(Firebird::IAttachment* attachment) {
    const unsigned char items[] = {isc_info_db_sql_dialect, isc_info_end};
    unsigned char buffer[32] = {};
    fb::Status status;
    status.call(
        [&](auto* s) { attachment->getInfo(s, sizeof items, items, sizeof buffer, buffer); });
    // The reply is the item's tag, a two-byte length with the low byte first, then the value: tag,
    // 1, 0, 3 reads as length 1 and dialect 3. A reply that starts with another tag counts as
    // dialect 3.
    if (buffer[0] != isc_info_db_sql_dialect) return 3;
    auto length = static_cast<short>(isc_vax_integer(reinterpret_cast<char*>(buffer + 1), 2));
    return static_cast<int>(isc_vax_integer(reinterpret_cast<char*>(buffer + 3), length));
}
}  // namespace

TIBDatabase::TIBDatabase() = default;

TIBDatabase::~TIBDatabase() {
    try {
        Close();
    } catch (...) {
        // A destructor must not throw; the attachment is released below anyway.
    }
    // Has to follow Close, which still walks the lists this empties.
    releaseDependents();
}

void TIBDatabase::SetDefaultTransaction(TIBTransaction* transaction) noexcept {
    defaultTransaction_ = transaction;
}

// The pointer is borrowed: attachment_ keeps the ownership, and Close ends it.
Firebird::IAttachment* TIBDatabase::attachment() const {
    if (!attachment_) throw EIBClientError("Database " + Name + " is not connected");
    return attachment_.get();
}

std::vector<unsigned char> TIBDatabase::buildDpb(int createDialect) const {
    fb::Status status;
    fb::Ref<Firebird::IXpbBuilder> dpb(status.call([](auto* s) {
        return fb::util()->getXpbBuilder(s, Firebird::IXpbBuilder::DPB, nullptr, 0);
    }));
    for (const std::string& entry : Params) {
        // Only the first "=" separates, so "password=a=b" gives the value "a=b". An entry without
        // "=" is skipped, while an unknown name raises.
        auto eq = entry.find('=');
        if (eq == std::string::npos) continue;
        std::string name = entry.substr(0, eq);
        auto known = std::find_if(std::begin(kDpbStrings), std::end(kDpbStrings),
                                  [&](const DpbString& d) { return SameText(name, d.name); });
        if (known == std::end(kDpbStrings))
            throw EIBClientError("Unknown connection parameter: " + name);
        std::string value = entry.substr(eq + 1);
        status.call([&](auto* s) { dpb->insertString(s, known->tag, value.c_str()); });
    }
    // Only a new database is given a page size and dialect; an existing one keeps its own, which
    // afterAttach reads.
    if (createDialect) {
        status.call([&](auto* s) { dpb->insertInt(s, isc_dpb_page_size, 8192); });
        status.call([&](auto* s) { dpb->insertInt(s, isc_dpb_sql_dialect, createDialect); });
    }
    const unsigned char* buffer = status.call([&](auto* s) { return dpb->getBuffer(s); });
    unsigned length = status.call([&](auto* s) { return dpb->getBufferLength(s); });
    // Copied out because the buffer belongs to the builder, which is released on return.
    return {buffer, buffer + length};
}

void TIBDatabase::Open() {
    if (Connected()) return;
    // Runs before attach reads DatabaseName and Params, so the handler can still change both.
    // CreateDatabase does not fire it.
    if (BeforeConnect) BeforeConnect(*this);
    attach(0);
}

void TIBDatabase::CreateDatabase(int dialect) {
    if (Connected()) throw EIBClientError("Database " + Name + " is already connected");
    // This also keeps out 0, which attach would take as a request to open an existing database.
    if (dialect != 1 && dialect != 3)
        throw EIBClientError("A database is created in dialect 1 or 3");
    attach(dialect);
}

void TIBDatabase::attach(int createDialect) {
    if (DatabaseName.empty()) throw EIBClientError("Database name is missing");
    const bool create = createDialect != 0;
    auto dpb = buildDpb(createDialect);
    auto length = static_cast<unsigned>(dpb.size());
    fb::Status status;
    attachment_.reset(status.call([&](auto* s) {
        return create ? fb::provider()->createDatabase(s, DatabaseName.c_str(), length, dpb.data())
                      : fb::provider()->attachDatabase(s, DatabaseName.c_str(), length, dpb.data());
    }));
    afterAttach();
}

void TIBDatabase::afterAttach() {
    // Statements speak the dialect of the database just opened; a dialect
    // kept from an earlier database would break quoted names on this one.
    sqlDialect_ = readDialect(attachment_.get());
    // attachment_ is already set here, so an exception from the handler reaches the caller with
    // the database still connected.
    if (AfterConnect) AfterConnect(*this);
}

void TIBDatabase::Close() {
    if (!Connected()) return;
    // Both loops walk the lists themselves, so neither FreeHandle nor EndSilently may add or
    // remove an entry.
    for (TIBSQL* sql : statements_) sql->FreeHandle();
    for (TIBTransaction* transaction : transactions_) transaction->EndSilently();
    fb::Status status;
    auto attachment = std::move(attachment_);  // closed even when detach fails
    status.end(attachment, fb::Detach);
}

void TIBDatabase::DropDatabase() {
    for (TIBSQL* sql : statements_) sql->FreeHandle();
    for (TIBTransaction* transaction : transactions_) transaction->EndSilently();
    attachment();  // raises when not connected
    fb::Status status;
    status.end(attachment_, fb::DropDatabase);
}

void TIBDatabase::CancelOperation() noexcept {
    if (!attachment_) return;
    fb::Status status;
    // "Nothing to cancel" is the common answer and not an error here.
    status.tryCall([&](auto* s) { attachment_->cancelOperation(s, fb_cancel_raise); });
}

void TIBDatabase::AbortConnection() noexcept {
    if (!attachment_) return;
    fb::Status status;
    // attachment_ stays set, so Connected() remains true until the owner calls Close.
    status.tryCall([&](auto* s) { attachment_->cancelOperation(s, fb_cancel_abort); });
}

void TIBDatabase::GetTableNames(TStringList& list, bool includeSystemTables) {
    TIBTransaction transaction(this);
    transaction.Params = {"read", "read_committed", "rec_version"};
    // Declared after the transaction, so that on an exception the statement is destroyed before
    // the transaction it uses.
    TIBSQL sql(this);
    sql.SetTransaction(&transaction);
    // A view has its definition in RDB$VIEW_BLR and a table has null there, which keeps views out.
    // COALESCE counts a null system flag as 0, a user table.
    sql.SQL.SetText(
        "SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE RDB$VIEW_BLR IS NULL" +
        std::string(includeSystemTables ? "" : " AND COALESCE(RDB$SYSTEM_FLAG, 0) = 0") +
        " ORDER BY RDB$RELATION_NAME");
    transaction.StartTransaction();
    // Cleared only once the transaction has started: a failure before this leaves the caller's
    // list as it was, a later one leaves it empty or partly filled.
    list.Clear();
    for (sql.ExecQuery(); !sql.Eof(); sql.Next()) list.Add(sql.Fields(0).AsTrimString());
    sql.Close();
    transaction.Commit();
}

void TIBDatabase::attach(TIBSQL* sql) {
    statements_.push_back(sql);
}
void TIBDatabase::detach(TIBSQL* sql) noexcept {
    std::erase(statements_, sql);
}
void TIBDatabase::attach(TIBTransaction* transaction) {
    transactions_.push_back(transaction);
}
void TIBDatabase::detach(TIBTransaction* transaction) noexcept {
    std::erase(transactions_, transaction);
    // Without this the default would go on pointing at a transaction that has left the connection.
    if (defaultTransaction_ == transaction) defaultTransaction_ = nullptr;
}

void TIBDatabase::releaseDependents() noexcept {
    // The loops run over copies, so they stay valid even if forgetDatabase calls detach and
    // shortens the lists.
    for (TIBSQL* sql : std::vector(statements_)) sql->forgetDatabase();
    for (TIBTransaction* transaction : std::vector(transactions_)) transaction->forgetDatabase();
    statements_.clear();
    transactions_.clear();
    defaultTransaction_ = nullptr;
}

}  // namespace ib
