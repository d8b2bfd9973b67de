// The server path: the target's server reads the source itself. One
// EXECUTE BLOCK on the target runs the source query on the source database
// (FOR EXECUTE STATEMENT ... ON EXTERNAL DATA SOURCE) and inserts every row;
// no row crosses the network to the client. The source's name, user and
// password are parameters of the block: a statement's text is visible in the
// server's monitoring tables and trace. The statement is atomic, so a table
// whose copy fails there leaves no row behind and is copied again through the
// client path, where every failing row is offered with its position.
#include "CopyPath.h"
#include "ib/Database.h"
#include "ib/SQL.h"
#include "ib/Transaction.h"
#include "pump/KOVIBDataPump.h"
#include "pump/sql/Statements.h"

namespace pump {

std::string TKOVIBDataPump::externalSourceName() const {
    if (!sourceDatabase_ || !targetDatabase_) return {};
    return ServerSourceName(targetDatabase_->DatabaseName, sourceDatabase_->DatabaseName);
}

bool TKOVIBDataPump::copyOnServer() {
    ib::TIBXSQLDA& columns = sourceSQL_->Current();
    std::vector<std::string> names;
    std::vector<sql::TCharAsVarchar> asVarchar;
    for (int i : fieldMap_) {
        names.push_back(columns[i].Name());
        asVarchar.push_back(
            {charCharacters_[static_cast<std::size_t>(i)], columns[i].Type().CharSet});
    }
    std::string select =
        sql::SelectColumns(sourceTableName_, names, source().SQLDialect(), asVarchar);
    if (!sourceFilter_.empty()) select += sql::WhereClause(sourceFilter_);

    ib::TIBSQL block(&target());
    block.ParamCheck = false;
    block.SQL.SetText(sql::CopyFromExternalSource(targetTableName_, targetColumns_, select,
                                                  options_.Contains(dpIgnoreDuplicates),
                                                  target().SQLDialect()));
    const ib::TStringList& login = source().Params;
    try {
        block.Prepare();
        ib::TIBXSQLDA& params = block.Params();
        params[0].SetAsString(externalSourceName());
        params[1].SetAsString(login.Values("user_name"));
        params[2].SetAsString(login.Values("password"));
        if (const std::string role = login.Values("sql_role_name"); !role.empty())
            params[3].SetAsString(role);
        else
            params[3].Clear();
        DoLogSQL(target().Name, dpsDML, block.SQL.Text());
        block.ExecQuery();
        recordsOutput_ = block.Fields(0).AsInteger();
        block.Close();
    } catch (const ib::EIBInterBaseError& e) {
        throwIfStopped();  // cancelled by a stop: nothing to copy again
        // Nothing of the statement remains; the client path copies the table
        // and meets each failing row on its own.
        transferFallBackReason_ = e.Message;
        return false;
    }
    if (recordsOutput_ > 0) DoProgress(100);
    CommitWork();
    DoTableCommit();
    return true;
}

}  // namespace pump
