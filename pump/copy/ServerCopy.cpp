// The server path: the target's server reads the source itself. One
// EXECUTE BLOCK on the target runs the source query on the source database
// (FOR EXECUTE STATEMENT ... ON EXTERNAL DATA SOURCE) and inserts every row;
// no row crosses the network to the client. The source's name, user and
// password are parameters of the block: a statement's text is visible in the
// server's monitoring tables and trace. The statement is atomic, so a table
// whose copy fails there leaves no row behind and is copied again through the
// client path, where every failing row is offered with its position. Being
// one statement, it commits once, at the table's end, whatever the commit
// interval.
#include "TableCopy.h"
#include "ib/Database.h"
#include "pump/sql/Statements.h"

namespace pump {

bool TTableCopy::copyOnServer() {
    // A stop asked before the statement starts would not cancel it.
    events_.ThrowIfStopped();
    std::vector<std::string> names, targetNames;
    std::vector<sql::TCharAsVarchar> asVarchar;
    for (const TColumnPair& pair : columns_) {
        names.push_back(pair.SourceName);
        targetNames.push_back(pair.TargetName);
        asVarchar.push_back({pair.CharAsVarchar, SourceType(pair).CharSet});
    }
    std::string select =
        sql::SelectColumns(setup_.SourceTable, names, source().SQLDialect(), asVarchar);
    if (!filter_.empty()) select += sql::WhereClause(filter_);

    ib::TIBSQL block(&target());
    block.ParamCheck = false;
    block.SQL.SetText(sql::CopyFromExternalSource(setup_.TargetTable, targetNames, select,
                                                  setup_.IgnoreDuplicates, target().SQLDialect()));
    const ib::TStringList& login = source().Params;
    try {
        block.Prepare();
        ib::TIBXSQLDA& params = block.Params();
        params[0].SetAsString(setup_.ExternalSource);
        params[1].SetAsString(login.Values("user_name"));
        params[2].SetAsString(login.Values("password"));
        if (const std::string role = login.Values("sql_role_name"); !role.empty())
            params[3].SetAsString(role);
        else
            params[3].Clear();
        events_.LogSQL(target().Name, dpsDML, block.SQL.Text());
        block.ExecQuery();
        recordsOutput_ = block.Fields(0).AsInteger();
        block.Close();
    } catch (const ib::EIBInterBaseError& e) {
        events_.ThrowIfStopped();  // cancelled by a stop: nothing to copy again
        // Nothing of the statement remains; the client path copies the table
        // and meets each failing row on its own.
        fallBackReason_ = e.Message;
        return false;
    }
    if (recordsOutput_ > 0) events_.Progress(100);
    commitWork();
    events_.TableCommit();
    return true;
}

}  // namespace pump
