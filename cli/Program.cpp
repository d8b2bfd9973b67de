#include "Program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Console.h"
#include "Password.h"
#include "PlanText.h"
#include "RunReport.h"
#include "StopRequest.h"
#include "TableSelection.h"
#include "ib/Database.h"
#include "pump/KOVIBDataPump.h"
#include "report/RunChoices.h"
#include "report/RunLog.h"
#include "report/RunRecipe.h"
#include "report/RunStop.h"
#include "report/StatusLines.h"

#ifndef ZQ_VERSION
#error "ZQ_VERSION must name the project version"
#endif

namespace cli {

namespace {

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

struct Login {
    std::optional<std::string> user;
    std::optional<std::string> password;
};

Login ResolveLogin(const Settings& settings) {
    Login login{settings.user ? settings.user : environment("ISC_USER"), std::nullopt};
    if (settings.passwordFile) {
        try {
            login.password = ReadPasswordFile(*settings.passwordFile);
        } catch (const ib::Exception& e) {
            throw UsageProblem(e.Message);
        }
    } else if (auto fromEnvironment = environment("ISC_PASSWORD")) {
        login.password = std::move(fromEnvironment);
    } else if (login.user && ::isatty(STDIN_FILENO) == 1) {
        login.password = PromptPassword(*login.user);
    }
    return login;
}

// The log file is written only as the run goes; a name that can never be
// written is found here, before anything is changed.
void CheckLogFile(const std::string& path) {
    namespace fs = std::filesystem;
    auto fail = [&](const std::string& why) {
        throw UsageProblem("cannot write log file '" + path + "': " + why);
    };
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) fail("it is a folder");
        if (::access(path.c_str(), W_OK) != 0) fail(std::strerror(errno));
        return;
    }
    if (errno != ENOENT) fail(std::strerror(errno));
    fs::path folder = fs::path(path).parent_path();
    if (folder.empty()) folder = ".";
    if (::stat(folder.c_str(), &st) != 0)
        fail("folder '" + folder.string() + "': " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) fail("'" + folder.string() + "' is not a folder");
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        fail("folder '" + folder.string() + "': " + std::strerror(errno));
}

// The connections carry the window's names: the status lines name them.
void Configure(ib::TIBDatabase& db, const char* name, const std::string& databaseName,
               const Login& login) {
    db.Name = name;
    db.DatabaseName = databaseName;
    db.Params.Clear();
    if (login.user) db.Params.Add("user_name=" + *login.user);
    if (login.password) db.Params.Add("password=" + *login.password);
}

// The run as the target's record keeps it while it is unfinished.
std::string DescribeRun(const Settings& settings) {
    report::TRunRecipe recipe;
    recipe.Choices = settings.choices;
    recipe.Tables = settings.tables;
    for (const TablePair& filter : settings.filters)
        recipe.Filters.emplace_back(filter.table, filter.value);
    for (const TablePair& rename : settings.renames)
        recipe.Renames.emplace_back(rename.table, rename.value);
    return report::DescribeRun(recipe);
}

// `settings` with the choices, tables, conditions and names of the run that
// `recipe` describes, and over them the options given that --resume takes
// (the login, the output, how fast the run goes).
Settings ResumedSettings(const Settings& settings, const report::TRunRecipe& recipe) {
    Settings resumed = settings;
    resumed.choices = recipe.Choices;
    resumed.tables = recipe.Tables;
    resumed.filters.clear();
    for (const auto& [table, condition] : recipe.Filters)
        resumed.filters.push_back({table, condition, "--where " + table + "=" + condition});
    resumed.renames.clear();
    for (const auto& [source, target] : recipe.Renames)
        resumed.renames.push_back({source, target, "--rename " + source + "=" + target});
    ApplyResumeOptions(settings, resumed);
    return resumed;
}

class Program {
public:
    explicit Program(Console& console) : console_(console) {}

    int Run(const Settings& settings) {
        try {
            return run(settings);
        } catch (const UsageProblem& e) {
            return usageError(e.what());
        } catch (const NothingChanged& e) {
            console_.Error(report::RefusalText(e.what()));
            return kUsageError;
        } catch (const pump::ECheckError& e) {
            return refused(e);
        } catch (const std::exception& e) {
            console_.Error(e.what());
        }
        return kFailed;
    }

    // The run was refused before anything changed: what was asked is to blame.
    int refused(const pump::ECheckError& e) { return usageError(report::RefusalText(e)); }

    int usageError(const std::string& message) {
        console_.Error(message);
        console_.Error("try 'zqpump --help' for more information");
        return kUsageError;
    }

private:
    int run(const Settings& settings) {
        const Login login = ResolveLogin(settings);
        if (settings.logFile) CheckLogFile(*settings.logFile);
        if (settings.recover) return recover(settings, login);
        Configure(source_, "dbsSource", settings.source, login);
        Configure(target_, "dbsTarget", settings.target, login);
        if (!settings.resume) return copy(settings);
        const std::optional<Settings> resumed = this->resumed(settings);
        return resumed ? copy(*resumed) : putBackUnrecorded(settings);
    }

    // The settings of the unfinished run on the target, for --resume; its
    // complete tables go to the pump. None when the target's record holds
    // changes of a run but not its choices: it ended before it changed a row.
    std::optional<Settings> resumed(const Settings& settings) {
        OpenDatabase(target_, "target");
        pump_.SetTargetDatabase(&target_);
        const std::optional<pump::TRunProgress> run = pump_.UnfinishedRun();
        if (!run && pump_.HasPendingChanges()) return std::nullopt;
        if (!run)
            throw UsageProblem("the target " + settings.target +
                               " holds no unfinished run: every run on it ended well, or none "
                               "kept a record there");
        if (!settings.choices.TrustRecord && !run->WhyNotTrusted().empty())
            throw NothingChanged(run->WhyNotTrusted());
        pump_.SetResumedRun(run);
        report::TRunRecipe recipe;
        try {
            recipe = report::ReadRun(run->Choices);
        } catch (const ib::Exception& e) {
            throw NothingChanged(e.Message +
                                 ". That run cannot be finished: a new run without --resume "
                                 "copies its tables anew");
        }
        Settings resumed = ResumedSettings(settings, recipe);
        pump_.CompleteTables().Clear();
        for (const auto& [sourceTable, targetTable] : run->Tables)
            if (std::find(run->Complete.begin(), run->Complete.end(), targetTable) !=
                run->Complete.end())
                pump_.CompleteTables().Add(sourceTable);
        if (!settings.quiet)
            console_.Out("Finishing the unfinished run on " + settings.target + ": " +
                         std::to_string(run->Complete.size()) + " of " +
                         std::to_string(run->Tables.size()) +
                         " tables are complete and stay; the others are emptied and copied "
                         "again.");
        return resumed;
    }

    int copy(const Settings& settings) {
        const Selection selection = SelectTables(settings, source_, target_);
        pump_.SetRunDescription(DescribeRun(settings));

        pump_.SetSourceDatabase(&source_);
        pump_.SetTargetDatabase(&target_);
        pump_.SetTableNames(selection.tables);
        pump_.OnGetFilter = [&selection](pump::TKOVIBDataPump&, const std::string& table,
                                         std::string& filter) {
            filter = selection.FilterOf(table);
        };
        pump_.OnGetTableName = [&selection](pump::TKOVIBDataPump&, std::string& name) {
            name = selection.TargetOf(name);
        };
        return settings.dryRun ? dryRun(settings, selection) : execute(settings);
    }

    // --resume after a run that ended before it recorded its choices, which
    // it does before it empties or copies anything: its schema changes go
    // back, and there is no row to copy again.
    int putBackUnrecorded(const Settings& settings) {
        if (!settings.quiet)
            console_.Out("The last run on " + settings.target +
                         " ended before it recorded its tables and choices, so before it "
                         "changed any row: nothing is left to copy. Putting back the schema "
                         "changes it left.");
        return putBack(settings);
    }

    int recover(const Settings& settings, const Login& login) {
        Configure(target_, "dbsTarget", settings.target, login);
        OpenDatabase(target_, "target");
        pump_.SetTargetDatabase(&target_);
        return putBack(settings);
    }

    // Puts back what the target's record holds pending.
    int putBack(const Settings& settings) {
        report::SetUpRun(settings.choices, pump_);
        RunReport runReport(console_, settings);
        runReport.Attach(pump_);
        try {
            pump_.Recover();
        } catch (const std::exception& e) {
            console_.Error(std::string("the recovery did not finish: ") + e.what());
            return kFailed;
        }
        return kAllCopied;
    }

    int dryRun(const Settings& settings, const Selection& selection) {
        report::SetUpRun(settings.choices, pump_);
        const pump::TKOVIBDataPumpPlan plan = pump_.Plan();
        if (!settings.quiet)
            console_.Out(PlanText(plan, selection, settings.choices.EmptyTargetTables));
        std::string failure = plan.OrderError;
        if (failure.empty() && !plan.CascadedTables.Empty())
            failure =
                "emptying would change tables outside the run: " + plan.CascadedTables.CommaText();
        if (failure.empty() && !plan.ReferringTables.Empty())
            failure = "rows of tables outside the run refer to tables that emptying would empty: " +
                      pump::ReferringText(plan.ReferringTables);
        if (failure.empty()) return kAllCopied;
        if (settings.quiet || !console_.OutIsErr())
            console_.Error("the run would fail: " + failure);
        return kFailed;
    }

    int execute(const Settings& settings) {
        report::SetUpRun(settings.choices, pump_);
        RunReport runReport(console_, settings);
        runReport.Attach(pump_);
        runReport.LogRunStart();
        // One stop for the copy and the verification after it.
        StopRequest stopRequest;
        try {
            report::ExecuteStoppable(pump_);
        } catch (const Interrupted& e) {
            console_.Error(report::StoppedText(e) + runReport.TargetState(pump_.TableStates()) +
                           resumeHint(settings));
            runReport.LogRunEnd(report::StoppedSummaryLine(e));
            return kFailed;
        } catch (const pump::ECheckError& e) {
            runReport.LogRunEnd(report::FailedSummaryLine(e.what()));
            return refused(e);
        } catch (const std::exception& e) {
            console_.Error("the run failed: " + report::WithRowPlace(e) +
                           runReport.TargetState(pump_.TableStates()) + resumeHint(settings));
            runReport.LogRunEnd(report::FailedSummaryLine(e.what()));
            return kFailed;
        }
        const report::TRunTotals& totals = runReport.Finish(pump_);
        // The verification is part of the run's report: its lines come
        // before the summary, which names the tables that differ.
        const bool verified = !settings.choices.Verify || verify(runReport);
        const std::string summary = report::SummaryLine(totals);
        if (!settings.quiet) console_.Out(summary);
        runReport.LogRunEnd(summary);
        if (!verified) return kFailed;
        if (!totals.TablesDiffering.empty()) return kDiffers;
        return totals.AllCopied() ? kAllCopied : kSkipped;
    }

    // After a run that left tables incomplete, how to finish it.
    std::string resumeHint(const Settings& settings) const {
        const auto& states = pump_.TableStates();
        const bool incomplete = std::any_of(states.begin(), states.end(),
                                            [](const auto& state) { return !state.Copied; });
        if (!incomplete || settings.choices.SingleTransaction) return "";
        return "\nzqpump --resume " + settings.source + " " + settings.target +
               " copies again what is not complete, with this run's choices.";
    }

    // False when the verification could not end or was stopped (it said why).
    bool verify(RunReport& runReport) {
        try {
            runReport.Verified(report::VerifyStoppable(pump_));
        } catch (const Interrupted& e) {
            runReport.VerificationStopped(e);
            return false;
        } catch (const std::exception& e) {
            runReport.VerificationFailed(e.what());
            return false;
        }
        return true;
    }

    Console& console_;
    // Declared before the pump, which refers to them: destroyed after it.
    ib::TIBDatabase source_;
    ib::TIBDatabase target_;
    pump::TKOVIBDataPump pump_;
};

}  // namespace

int Main(int argc, char** argv) {
    // A reader that goes away (zqpump | head) must not end the process in
    // the middle of a run; the writes just fail.
    std::signal(SIGPIPE, SIG_IGN);
    Console console(stdout, stderr);
    Program program(console);
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const CommandLine commandLine = ParseCommandLine(args);
    if (const auto* error = std::get_if<UsageError>(&commandLine))
        return program.usageError(error->message);
    if (std::holds_alternative<HelpRequest>(commandLine)) {
        std::fputs(HelpText().c_str(), stdout);
        return kAllCopied;
    }
    if (std::holds_alternative<VersionRequest>(commandLine)) {
        std::fputs("zqpump " ZQ_VERSION "\n", stdout);
        return kAllCopied;
    }
    return program.Run(std::get<Settings>(commandLine));
}

}  // namespace cli
