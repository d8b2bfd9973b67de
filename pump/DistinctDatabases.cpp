// One database named twice, as source and as target, would have its tables
// emptied before they are read; a run that finishes another from a database
// that is not that run's source would leave the target half of each: both
// found before a run changes anything.
#include "KOVIBDataPump.h"
#include "Run.h"
#include "common/Text.h"
#include "pump/safety/RunHold.h"
#include "pump/sql/CatalogueRead.h"
#include "pump/sql/Statements.h"

namespace pump {

namespace {

struct TIdentity {
    std::string File;
    std::string Created;
    std::string User, Role;  // the login, for what its monitoring shows
};

TIdentity identityOf(ib::TIBDatabase& database) {
    TCatalogueRead read(database);
    TIdentity identity;
    ForEachRow(read.Prepare(sql::kDatabaseIdentity), [&](ib::TIBSQL& row) {
        identity.File = common::TrimBlanks(row.Fields(0).AsString());
        identity.Created = row.Fields(1).AsString();
        identity.User = common::TrimBlanks(row.Fields(2).AsString());
        identity.Role = row.Fields(3).IsNull() ? "" : common::TrimBlanks(row.Fields(3).AsString());
        return false;
    });
    return identity;
}

// Whether the target's monitoring would show the source's attachment, were
// they one database: a login sees its own attachments, an administrator all.
bool targetSeesSource(const TIdentity& source, const TIdentity& target) {
    return target.User == source.User || target.User == "SYSDBA" || target.Role == "RDB$ADMIN";
}

void setMark(ib::TIBDatabase& database, const std::string* mark) {
    TCatalogueRead read(database);
    ib::TIBSQL& set = read.Prepare(sql::kSetRunMark);
    mark ? set.Params()[0].SetAsString(*mark) : set.Params()[0].Clear();
    ForEachRow(set, [](ib::TIBSQL&) { return false; });
}

bool markSeen(ib::TIBDatabase& database, const std::string& mark) {
    TCatalogueRead read(database);
    ib::TIBSQL& seen = read.Prepare(sql::kRunMarkSeen);
    seen.Params()[0].SetAsString(mark);
    bool found = false;
    ForEachRow(seen, [&](ib::TIBSQL& row) {
        found = row.Fields(0).AsInt64() > 0;
        return false;
    });
    return found;
}

// Refuses to finish `resumed` from a source that is not the one it read.
void requireResumedSource(const TRunProgress& resumed, const TIdentity& source,
                          const std::string& sourceName) {
    if (resumed.SourceFile.empty())
        throw ECheckError(
            "The target's record of the unfinished run does not name the database it copied "
            "from (an earlier version wrote it), so this run cannot tell whether " +
            sourceName +
            " is that database. Nothing was changed. Copy every table again with a run that does "
            "not finish that one (zqpump without --resume).");
    if (resumed.SourceFile == source.File && resumed.SourceCreated == source.Created) return;
    throw ECheckError("The unfinished run on the target copied from " + resumed.SourceFile +
                      " (created " + resumed.SourceCreated + "), and " + sourceName +
                      " is another database (" + source.File + ", created " + source.Created +
                      "): finishing it from there would leave its complete tables from one "
                      "database and the others from another. Nothing was changed. Name that "
                      "run's source, or copy every table again with a run that does not finish "
                      "that one (zqpump without --resume).");
}

}  // namespace

void TKOVIBDataPump::RequireDistinctDatabases() {
    ib::TIBDatabase& src = source();
    ib::TIBDatabase& dst = target();
    const TIdentity sourceIdentity = identityOf(src);
    const TIdentity targetIdentity = identityOf(dst);
    run().SourceFile = sourceIdentity.File;
    run().SourceCreated = sourceIdentity.Created;
    // One file under another name (a link, another server name): the
    // target's monitoring shows the mark the source's attachment holds. Two
    // files at one path with one creation time (two servers, two machines)
    // tell apart the same way, where the target's login may see the mark.
    const std::string mark = NewRunMark();
    setMark(src, &mark);
    bool seen = false;
    try {
        seen = markSeen(dst, mark);
    } catch (...) {
        setMark(src, nullptr);
        throw;
    }
    setMark(src, nullptr);
    const bool sameFile = sourceIdentity.File == targetIdentity.File &&
                          sourceIdentity.Created == targetIdentity.Created;
    const bool visible = targetSeesSource(sourceIdentity, targetIdentity);
    if (seen || (sameFile && !visible))
        throw ECheckError(
            "The source " + src.DatabaseName + " and the target " + dst.DatabaseName +
            " are one database (" + sourceIdentity.File +
            "): a run would empty the tables it is to read. Name two databases" +
            (seen ? std::string()
                  : "; if they are two files that share this path and creation time, connect "
                    "to the target as the source's login or as SYSDBA, so that the run can "
                    "tell them apart"));
    if (resumedRun_) requireResumedSource(*resumedRun_, sourceIdentity, src.DatabaseName);
}

}  // namespace pump
