// One database named twice, as source and as target, would have its tables
// emptied before they are read: found before a run changes anything.
#include <random>

#include "KOVIBDataPump.h"
#include "common/Text.h"
#include "pump/sql/CatalogueRead.h"
#include "pump/sql/Statements.h"

namespace pump {

namespace {

struct TIdentity {
    std::string File;
    std::string Created;
};

TIdentity identityOf(ib::TIBDatabase& database) {
    TCatalogueRead read(database);
    TIdentity identity;
    ForEachRow(read.Prepare(sql::kDatabaseIdentity), [&](ib::TIBSQL& row) {
        identity.File = common::TrimBlanks(row.Fields(0).AsString());
        identity.Created = row.Fields(1).AsString();
        return false;
    });
    return identity;
}

std::string newMark() {
    std::random_device random;
    std::string mark;
    const char* const digits = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) mark += digits[random() % 16];
    return mark;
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

}  // namespace

void TKOVIBDataPump::RequireDistinctDatabases() {
    ib::TIBDatabase& src = source();
    ib::TIBDatabase& dst = target();
    const TIdentity sourceIdentity = identityOf(src);
    const TIdentity targetIdentity = identityOf(dst);
    bool same = sourceIdentity.File == targetIdentity.File &&
                sourceIdentity.Created == targetIdentity.Created;
    if (!same) {
        // Another name for the same file (a link, another server name): the
        // target's monitoring shows the mark the source's attachment holds.
        const std::string mark = newMark();
        setMark(src, &mark);
        try {
            same = markSeen(dst, mark);
        } catch (...) {
            setMark(src, nullptr);
            throw;
        }
        setMark(src, nullptr);
    }
    if (same)
        throw ECheckError("The source " + src.DatabaseName + " and the target " + dst.DatabaseName +
                          " are one database (" + sourceIdentity.File +
                          "): a run would empty the tables it is to read. Name two databases");
}

}  // namespace pump
