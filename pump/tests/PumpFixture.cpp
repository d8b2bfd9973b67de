/*
 * Builds a source and a target database with a pump set between them, turns the pump's callbacks
 * into lines of text and runs the pump, with a time limit if one is given. Make has to come before
 * a run, since it hands the pump its databases. The recorded lines pile up in one list over
 * several runs, so a test that runs twice clears it in between.
 */
#include "PumpFixture.h"

#include "RunWithin.h"

namespace pumptest {

void PumpFixture::Make(const std::vector<std::string>& schema,
                       const std::vector<std::string>& sourceRows, zqtest::Access access,
                       int dialect) {
    DatabasePair::Make(schema, sourceRows, {}, access, dialect);
    source->configure(dbsSource);
    target->configure(dbsTarget);
    dbsSource.Name = "dbsSource";
    dbsTarget.Name = "dbsTarget";
    // The pump is given addresses, so both objects must outlive its use of them.
    pump.SetSourceDatabase(&dbsSource);
    pump.SetTargetDatabase(&dbsTarget);
    pump.SetJournalFolder((dir.path() / "journals").string());
}

// Handlers set earlier are replaced, so a test that wants its own, or none, assigns it after this
// call.
void PumpFixture::RecordEvents() {
    using namespace pump;
    pump.OnTableBegin = [this](TKOVIBDataPump& p) {
        // Gives "begin A>B 10/0"; the parallel tests cut the source name out between "begin " and
        // ">", so keep this shape.
        events.push_back("begin " + p.SourceTableName() + ">" + p.TargetTableName() + " " +
                         std::to_string(p.RecordsInput()) + "/" +
                         std::to_string(p.RecordsOutput()));
    };
    pump.OnTableEnd = [this](TKOVIBDataPump& p) {
        events.push_back("end " + p.SourceTableName() + " " + std::to_string(p.RecordsInput()) +
                         "/" + std::to_string(p.RecordsOutput()));
    };
    pump.OnTableCommit = [this](TKOVIBDataPump& p) {
        events.push_back("commit " + std::to_string(p.RecordsOutput()));
    };
    pump.BeforePost = [this](TKOVIBDataPump&) { events.push_back("before"); };
    pump.AfterPost = [this](TKOVIBDataPump&) { events.push_back("after"); };
    pump.OnProgress = [this](TKOVIBDataPump&, std::int32_t percent) {
        events.push_back("progress " + std::to_string(percent));
    };
    pump.OnLogSQL = [this](TKOVIBDataPump&, const std::string& db, TKOVIBDataPumpSQLType type,
                           const std::string& text) {
        events.push_back(std::string(type == dpsDDL ? "ddl " : "dml ") + db + ": " + text);
    };
    pump.OnNotice = [this](TKOVIBDataPump&, const std::string& text) {
        events.push_back("notice " + text);
    };
    pump.OnEmptyTable = [this](TKOVIBDataPump&, const std::string& table, std::int64_t rows) {
        events.push_back("empty " + table + " " + std::to_string(rows));
    };
    pump.OnError = [this](TKOVIBDataPump&, TKOVIBDataPumpErrorType type, ib::Exception& e,
                          bool& ignore) {
        events.push_back("error " + std::to_string(type) + " " + e.Message);
        // Read when the error occurs, so a test may still change it after RecordEvents.
        ignore = ignoreErrors;
    };
}

std::vector<std::string> PumpFixture::Events(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& e : events)
        if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
}

void PumpFixture::Run(const ib::TStringList& tables, pump::TKOVIBDataPumpOptions options,
                      std::optional<std::chrono::seconds> limit) {
    pump.TableNames() = tables;
    // Overwrites options set on the pump before.
    pump.SetOptions(options);
    if (limit)
        ExecuteWithin(*limit);
    else
        pump.Execute();
}

void PumpFixture::ExecuteWithin(std::chrono::seconds limit) {
    zqtest::RunWithin([this] { pump.Execute(); }, limit);
}

}  // namespace pumptest
