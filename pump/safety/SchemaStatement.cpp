#include "SchemaStatement.h"

#include "PrivateConnection.h"
#include "common/TryFinally.h"

namespace pump {

namespace {
// How long a schema statement may wait for a lock before it fails. It must
// never wait without bound: a lock held by the run's own connection would
// make the process wait for itself.
constexpr const char* kDDLLockTimeout = "lock_timeout=10";
}  // namespace

TSchemaStatement::TSchemaStatement(const ib::TIBDatabase& like, std::string statement, Log log,
                                   Within within, bool catalogueSet)
    : like_(like),
      statement_(std::move(statement)),
      log_(std::move(log)),
      within_(std::move(within)),
      catalogueSet_(catalogueSet) {}

std::exception_ptr TSchemaStatement::attempt() {
    TPrivateConnection own(like_);
    if (catalogueSet_) own.Database.Params.SetValue("lc_ctype", kCatalogueCharSet);
    own.Transaction.Params = {"wait", kDDLLockTimeout};
    own.Statement.ParamCheck = false;  // the statement runs exactly as given
    own.Database.Open();
    std::exception_ptr failed;
    // The statement and the work within its transaction: what fails there,
    // or in the commit, may pass on one more try.
    auto execute = [&] {
        if (!statement_.empty()) log_(own.Statement.SQL.Text());
        try {
            if (!statement_.empty()) own.Statement.ExecQuery();
            if (within_) within_(own.Database, own.Transaction);
            own.Transaction.Commit();
        } catch (const std::exception&) {
            failed = std::current_exception();
            own.Transaction.EndSilently();
        }
    };
    common::TryFinally(
        [&] {
            own.Transaction.StartTransaction();
            try {
                if (statement_.empty()) {
                    execute();
                    return;
                }
                own.Statement.SQL.SetText(statement_);
                own.Statement.Prepare();
                common::TryFinally(execute, [&] { own.Statement.FreeHandle(); });
            } catch (...) {
                own.Transaction.EndSilently();
                throw;
            }
        },
        [&] {
            if (!failed) {
                own.Database.Close();
                return;
            }
            // The failure of the statement is the one to report; the clean-up
            // of a connection that is given up does not matter.
            try {
                own.Database.Close();
            } catch (const std::exception&) {
            }
        });
    return failed;
}

namespace {
void execTwice(TSchemaStatement& schemaStatement) {
    constexpr int kTries = 2;
    std::exception_ptr failed;
    for (int i = 0; i < kTries; ++i) {
        failed = schemaStatement.attempt();
        if (!failed) return;
    }
    std::rethrow_exception(failed);
}
}  // namespace

void ExecSchemaStatement(const ib::TIBDatabase& like, const std::string& statement,
                         const TSchemaStatement::Log& log, const TSchemaStatement::Within& within) {
    TSchemaStatement schemaStatement(like, statement, log, within);
    execTwice(schemaStatement);
}

void ExecCatalogueStatement(const ib::TIBDatabase& like, const std::string& statement,
                            const TSchemaStatement::Log& log,
                            const TSchemaStatement::Within& within) {
    TSchemaStatement schemaStatement(like, statement, log, within, true);
    execTwice(schemaStatement);
}

}  // namespace pump
