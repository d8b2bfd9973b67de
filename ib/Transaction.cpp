/*
 * Runs one transaction at a time on a connection. The text parameters are turned into the engine's
 * binary parameter block, the transaction is started with it, and a commit, a rollback or the
 * silent end finishes it. Whether transaction_ is set is the state that the operations test before
 * they act. The object ties itself to its connection with attach and detach, and the connection
 * can cut that tie from its side with forgetDatabase.
 */
#include "Transaction.h"

#include <ibase.h>

#include <cstdlib>

#include "Database.h"
#include "Exception.h"
#include "FbApi.h"

namespace ib {

namespace {
struct TpbTag {
    const char* name;
    unsigned char tag;
};
// Parameters that are a bare tag. lock_timeout is not among them because a length and a number
// must follow its tag.
constexpr TpbTag kTpbTags[] = {
    {"concurrency", isc_tpb_concurrency},
    {"read_committed", isc_tpb_read_committed},
    {"rec_version", isc_tpb_rec_version},
    {"no_rec_version", isc_tpb_no_rec_version},
    {"consistency", isc_tpb_consistency},
    {"read", isc_tpb_read},
    {"write", isc_tpb_write},
    {"wait", isc_tpb_wait},
    {"nowait", isc_tpb_nowait},
};
}  // namespace

TIBTransaction::TIBTransaction() = default;
TIBTransaction::TIBTransaction(TIBDatabase* database) {
    SetDefaultDatabase(database);
}

TIBTransaction::~TIBTransaction() {
    // The transaction ends while the connection is still known; detach follows so that the
    // connection keeps no pointer to a destroyed object.
    EndSilently();
    if (database_) database_->detach(this);
}

void TIBTransaction::SetDefaultDatabase(TIBDatabase* database) {
    if (database == database_) return;
    if (InTransaction())
        throw EIBClientError("Cannot change the database of an active transaction");
    if (database_) database_->detach(this);
    database_ = database;
    if (database_) database_->attach(this);
}

std::vector<unsigned char> TIBTransaction::buildTpb() const {
    std::vector<unsigned char> tpb{isc_tpb_version3};
    for (const std::string& entry : Params) {
        auto eq = entry.find('=');
        std::string name = entry.substr(0, eq);
        if (SameText(name, "lock_timeout")) {
            long seconds = std::strtol(entry.c_str() + eq + 1, nullptr, 10);
            tpb.push_back(isc_tpb_lock_timeout);
            tpb.push_back(4);
            // Four bytes, lowest first: lock_timeout=300 gives 44, 1, 0, 0.
            for (int i = 0; i < 4; ++i)
                tpb.push_back(static_cast<unsigned char>(seconds >> (8 * i)));
            continue;
        }
        bool known = false;
        for (const auto& t : kTpbTags) {
            if (SameText(name, t.name)) {
                tpb.push_back(t.tag);
                known = true;
            }
        }
        if (!known) throw EIBClientError("Unknown transaction parameter: " + name);
    }
    return tpb;
}

bool TIBTransaction::IsSnapshot() const {
    // Judges the current Params, not those an active transaction was started with; an empty list
    // counts as a snapshot.
    return Params.IndexOf("read_committed") < 0;
}

void TIBTransaction::StartTransaction() {
    if (InTransaction()) throw EIBClientError("Transaction is already active");
    if (!database_) throw EIBClientError("Transaction has no database");
    if (!database_->Connected())
        throw EIBClientError("Database " + database_->Name + " is not connected");
    // Built before the engine is called, so an unknown parameter raises with nothing started.
    auto tpb = buildTpb();
    fb::Status status;
    transaction_.reset(status.call([&](auto* s) {
        return database_->attachment()->startTransaction(s, static_cast<unsigned>(tpb.size()),
                                                         tpb.data());
    }));
}

void TIBTransaction::Commit() {
    handle();  // raises when not active
    fb::Status status;
    status.end(transaction_, fb::Commit);
}

void TIBTransaction::Rollback() {
    handle();
    fb::Status status;
    status.end(transaction_, fb::Rollback);
}

void TIBTransaction::EndSilently() noexcept {
    if (!transaction_) return;
    fb::Status status;
    // A commit that fails leaves the transaction to its release(), which
    // rolls it back.
    if (AutoStopAction == TAutoStopAction::saCommit)
        status.endSilently(transaction_, fb::Commit);
    else
        status.endSilently(transaction_, fb::Rollback);
}

void TIBTransaction::forgetDatabase() noexcept {
    // No detach here, since the connection is the caller; with database_ null the destructor skips
    // it too.
    transaction_.reset();
    database_ = nullptr;
}

Firebird::ITransaction* TIBTransaction::handle() const {
    if (!transaction_) throw EIBClientError("Transaction is not active");
    return transaction_.get();
}

}  // namespace ib
