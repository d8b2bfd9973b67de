#pragma once
// One schema statement run on a connection of its own, so that it commits
// at once and never waits behind the run's own transactions; with it, in
// the same transaction, the writes that record it, so that the change and
// its record commit together or not at all.

#include <exception>
#include <functional>
#include <string>

namespace ib {
class TIBDatabase;
class TIBTransaction;
}  // namespace ib

namespace pump {

class TSchemaStatement {
public:
    // Called with the statement's text just before each execute.
    using Log = std::function<void(const std::string& text)>;
    // Work of the same transaction, done after the statement and before
    // the commit.
    using Within = std::function<void(ib::TIBDatabase& database, ib::TIBTransaction& transaction)>;

    // `like` names the database and the login; it is not used otherwise and
    // need not be connected. An empty `statement` runs `within` alone.
    // `catalogueSet`: the connection speaks the catalogue's set (see
    // TCatalogueCharSet) instead of `like`'s.
    TSchemaStatement(const ib::TIBDatabase& like, std::string statement, Log log,
                     Within within = {}, bool catalogueSet = false);

    // One try on a fresh connection: connects, prepares, executes, commits and
    // disconnects. Returns the failure of the execute or the commit, which
    // one more try may get past (the transaction is then rolled back and the
    // connection closed); null when the statement is committed. Raises what
    // another try would not mend: a connection that fails, a statement the
    // engine cannot prepare.
    std::exception_ptr attempt();

private:
    const ib::TIBDatabase& like_;
    std::string statement_;
    Log log_;
    Within within_;
    bool catalogueSet_;
};

// Runs `statement` in a TSchemaStatement, tried twice before its failure
// is raised: on a connection like `like`, or (the Catalogue form, for the
// tool's own schema changes and their record) in the catalogue's set.
void ExecSchemaStatement(const ib::TIBDatabase& like, const std::string& statement,
                         const TSchemaStatement::Log& log,
                         const TSchemaStatement::Within& within = {});
void ExecCatalogueStatement(const ib::TIBDatabase& like, const std::string& statement,
                            const TSchemaStatement::Log& log,
                            const TSchemaStatement::Within& within = {});

}  // namespace pump
