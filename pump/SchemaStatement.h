#pragma once
// One schema statement run on a connection of its own, so that it commits
// at once and never waits behind the run's own transactions.

#include <exception>
#include <functional>
#include <string>

namespace ib {
class TIBDatabase;
}

namespace pump {

class TSchemaStatement {
public:
    // Called with the statement's text just before each execute.
    using Log = std::function<void(const std::string& text)>;

    // `like` names the database and the login; it is not used otherwise and
    // need not be connected.
    TSchemaStatement(const ib::TIBDatabase& like, std::string statement, Log log);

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
};

// Runs `statement` in a TSchemaStatement, tried twice before its failure
// is raised.
void ExecSchemaStatement(const ib::TIBDatabase& like, const std::string& statement,
                         const TSchemaStatement::Log& log);

}  // namespace pump
