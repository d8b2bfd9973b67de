#include "SchemaFingerprint.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>

namespace zqtest {

std::vector<std::string> SchemaFingerprint(const TestDatabase& db) {
    std::vector<std::string> lines = db.rows(
        "SELECT TRIM(RDB$TRIGGER_NAME) || ' inactive=' || COALESCE(RDB$TRIGGER_INACTIVE, 0) FROM RDB$TRIGGERS "
        "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1");
    for (const auto& fk : db.rows(
             "SELECT TRIM(RC.RDB$CONSTRAINT_NAME) || ' ' || TRIM(RC.RDB$RELATION_NAME) || '(' || "
             "(SELECT LIST(F, ',') FROM (SELECT TRIM(S.RDB$FIELD_NAME) F FROM RDB$INDEX_SEGMENTS S "
             "WHERE S.RDB$INDEX_NAME = RC.RDB$INDEX_NAME ORDER BY S.RDB$FIELD_POSITION)) || ') -> ' || "
             "TRIM(UQ.RDB$RELATION_NAME) || ' ' || TRIM(REF.RDB$UPDATE_RULE) || '/' || TRIM(REF.RDB$DELETE_RULE) || "
             "' index ' || TRIM(RC.RDB$INDEX_NAME) || ' type=' || COALESCE(I.RDB$INDEX_TYPE, 0) "
             "FROM RDB$RELATION_CONSTRAINTS RC JOIN RDB$INDICES I ON I.RDB$INDEX_NAME = RC.RDB$INDEX_NAME "
             "JOIN RDB$REF_CONSTRAINTS REF ON REF.RDB$CONSTRAINT_NAME = RC.RDB$CONSTRAINT_NAME "
             "JOIN RDB$RELATION_CONSTRAINTS UQ ON UQ.RDB$CONSTRAINT_NAME = REF.RDB$CONST_NAME_UQ ORDER BY 1"))
        lines.push_back(fk);
    for (const auto& check :
         db.rows("SELECT 'check ' || TRIM(RDB$CONSTRAINT_NAME) || ' on ' || TRIM(RDB$RELATION_NAME) "
                 "FROM RDB$RELATION_CONSTRAINTS WHERE RDB$CONSTRAINT_TYPE = 'CHECK' ORDER BY 1"))
        lines.push_back(check);
    std::sort(lines.begin(), lines.end());
    return lines;
}

void RunWithin(const std::function<void()>& f, std::chrono::seconds limit) {
    auto run = std::async(std::launch::async, f);
    if (run.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "did not end within %lld s\n", static_cast<long long>(limit.count()));
        std::abort();
    }
    run.get();
}

}  // namespace zqtest
