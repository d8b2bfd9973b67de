// The command line, parsed without touching anything; and typed table names
// against a catalogue.
#include <gtest/gtest.h>

#include <functional>

#include "cli/CommandLine.h"

namespace clitest {
namespace {

using cli::Settings;
using Args = std::vector<std::string_view>;

cli::CommandLine parse(const Args& args) {
    return cli::ParseCommandLine(args);
}

struct GoodCase {
    const char* what;
    Args args;
    std::function<void(const Settings&)> check;
};

TEST(CommandLine, AcceptsEveryOptionInEitherFormAndKeepsTheWindowsDefaults) {
    const GoodCase cases[] = {
        {"defaults as the window's",
         {"a.fdb", "host/3051:/b.fdb"},
         [](const Settings& s) {
             EXPECT_EQ(s.source, "a.fdb");
             EXPECT_EQ(s.target, "host/3051:/b.fdb");
             EXPECT_TRUE(s.tables.empty());
             const report::TRunChoices& c = s.choices;
             EXPECT_TRUE(c.EmptyTargetTables && c.ResolveCircularDependencies &&
                         c.SortDependencies && c.DisableTriggers);
             EXPECT_FALSE(c.IgnoreDuplicates);
             EXPECT_EQ(c.CommitRecords, 1000);
             EXPECT_TRUE(c.LogDDL);
             EXPECT_FALSE(c.LogDML || c.StopOnError || s.dryRun || s.quiet);
             // Unset, not empty: these three are optional, so a run can tell an option that was
             // not given from one with a value.
             EXPECT_FALSE(s.user || s.passwordFile || s.logFile);
         }},
        {"options after and between operands",
         {"a", "--no-empty", "b", "T1", "--ignore-duplicates", "T2", "--no-resolve-circular",
          "--no-sort", "--keep-triggers", "--log-dml", "--no-log-ddl", "--stop-on-error",
          "--dry-run", "-q"},
         [](const Settings& s) {
             // The first two operands are SOURCE and TARGET wherever the options fall between
             // them; the rest are tables, in the order typed.
             EXPECT_EQ(s.tables, (std::vector<std::string>{"T1", "T2"}));
             const report::TRunChoices& c = s.choices;
             EXPECT_FALSE(c.EmptyTargetTables || c.ResolveCircularDependencies ||
                          c.SortDependencies || c.DisableTriggers || c.LogDDL);
             EXPECT_TRUE(c.IgnoreDuplicates && c.LogDML && c.StopOnError && s.dryRun && s.quiet);
         }},
        {"values separate, after =, and glued to a short option",
         {"-u", "SYSDBA", "--password-file=/p w", "-l/tmp/x.log", "--commit-every", "0", "a", "b"},
         [](const Settings& s) {
             EXPECT_EQ(s.user, "SYSDBA");
             EXPECT_EQ(s.passwordFile, "/p w");
             EXPECT_EQ(s.logFile, "/tmp/x.log");
             // Zero is the lowest value taken; -1 is refused in the bad cases below.
             EXPECT_EQ(s.choices.CommitRecords, 0);
         }},
        {"the last of a repeated value wins; --log-ddl turns it back on",
         {"--user=A", "-uB", "--log", "1.log", "-l", "2.log", "--no-log-ddl", "--log-ddl", "a",
          "b"},
         [](const Settings& s) {
             // The long and the short spelling set the same value, so -uB replaces the A of
             // --user=A.
             EXPECT_EQ(s.user, "B");
             EXPECT_EQ(s.logFile, "2.log");
             EXPECT_TRUE(s.choices.LogDDL);
         }},
        {"--where splits at the first = and keeps the condition as typed",
         {"--where", " ORDERS =STATUS = 'a=b' ", "--where=T2=ID>1", "a", "b"},
         [](const Settings& s) {
             // A second --where adds a filter, where a second --user would replace the value. The
             // assertion also guards the indexing below: when it fails, it leaves this lambda.
             ASSERT_EQ(s.filters.size(), 2u);
             EXPECT_EQ(s.filters[0].table, "ORDERS");
             // The argument is cut at its first =, right after "ORDERS ". The name loses the
             // spaces around it; the condition keeps its own = signs and its trailing space.
             EXPECT_EQ(s.filters[0].value, "STATUS = 'a=b' ");
             // The option and its argument joined by one space; the second space is the one typed
             // before ORDERS.
             EXPECT_EQ(s.filters[0].argument, "--where  ORDERS =STATUS = 'a=b' ");
             // In --where=T2=ID>1 the first = ends the option's name and the second splits table
             // from condition.
             EXPECT_EQ(s.filters[1].table, "T2");
             EXPECT_EQ(s.filters[1].value, "ID>1");
         }},
        {"--rename in both forms",
         {"--rename", "orders = orders_copy", "--rename=A=B", "a", "b"},
         [](const Settings& s) {
             ASSERT_EQ(s.renames.size(), 2u);
             EXPECT_EQ(s.renames[0].table, "orders");
             EXPECT_EQ(s.renames[0].value, "orders_copy");
             EXPECT_EQ(s.renames[1].table, "A");
             EXPECT_EQ(s.renames[1].value, "B");
         }},
        {"-- ends the options; a lone - is an operand",
         {"--", "-odd.fdb", "-", "--quiet"},
         [](const Settings& s) {
             EXPECT_EQ(s.source, "-odd.fdb");
             EXPECT_EQ(s.target, "-");
             // The third operand is a table name here, though it reads like a flag, and so quiet
             // stays false.
             EXPECT_EQ(s.tables, (std::vector<std::string>{"--quiet"}));
             EXPECT_FALSE(s.quiet);
         }},
        {"a --commit-every at the top of its range",
         {"--commit-every=2147483647", "a", "b"},
         [](const Settings& s) { EXPECT_EQ(s.choices.CommitRecords, 2147483647); }},
        {"--transfer names a path",
         {"--transfer", "blocks", "a", "b"},
         [](const Settings& s) { EXPECT_EQ(s.choices.Transfer, pump::tmBlocks); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto result = parse(c.args);
        const auto* settings = std::get_if<Settings>(&result);
        // Without this stop the check would dereference null. The message shows why the parser
        // refused the arguments, or "not a run" for a help or version request.
        ASSERT_NE(settings, nullptr) << (std::get_if<cli::UsageError>(&result)
                                             ? std::get_if<cli::UsageError>(&result)->message
                                             : "not a run");
        c.check(*settings);
    }
}

TEST(CommandLine, HelpAndVersionWinWhereverTheyStand) {
    // The unknown --frob and the lacking TARGET are not reported: the request for help comes
    // first.
    EXPECT_TRUE(std::holds_alternative<cli::HelpRequest>(parse({"a", "--help", "--frob"})));
    EXPECT_TRUE(std::holds_alternative<cli::VersionRequest>(parse({"--version"})));
    EXPECT_TRUE(std::holds_alternative<cli::HelpRequest>(parse({"--help"})));
}

// The help is laid out from the option table: a long name or text must still
// wrap within a terminal's 80 columns.
TEST(CommandLine, HelpFitsEightyColumns) {
    const std::string help = cli::HelpText();
    std::size_t start = 0;
    for (std::size_t end = help.find('\n'); end != std::string::npos;
         end = help.find('\n', start)) {
        // The distance leaves out the line end itself, so a line of exactly 80 bytes passes.
        EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
        start = end + 1;
    }
    // start stands just past the last line end, which is the size of the text only when nothing
    // follows it. A last line without an end would escape the loop's width check too.
    EXPECT_EQ(start, help.size()) << "the help ends with a line end";
}

struct BadCase {
    Args args;
    const char* message;  // a part of the message that names the bad argument
};

TEST(CommandLine, RejectsBadInputWithAMessageNamingIt) {
    // The numbers sit on the edges of the range: 2147483648 is one more than the largest value
    // accepted above, and -1 one less than the smallest. A value of blanks counts as empty, as in
    // "ORDERS=  ", and -qv is read as -q with a value, not as two flags.
    const BadCase cases[] = {
        {{}, "missing SOURCE and TARGET"},
        {{"a.fdb"}, "missing TARGET"},
        {{"", "b"}, "SOURCE database name is empty"},
        {{"a", ""}, "TARGET database name is empty"},
        {{"a", "b", " "}, "TABLE name is empty"},
        {{"--frob", "a", "b"}, "unknown option '--frob'"},
        {{"-x", "a", "b"}, "unknown option '-x'"},
        {{"--user"}, "option --user needs a value"},
        {{"a", "b", "-u"}, "option -u needs a value"},
        {{"--user=", "a", "b"}, "option --user needs a non-empty value"},
        {{"--log=", "a", "b"}, "option --log needs a non-empty value"},
        {{"--quiet=yes", "a", "b"}, "option --quiet takes no value"},
        {{"-qv", "a", "b"}, "option -q takes no value"},
        {{"--commit-every", "-1", "a", "b"}, "invalid --commit-every '-1'"},
        {{"--commit-every", "ten", "a", "b"}, "invalid --commit-every 'ten'"},
        {{"--commit-every", "12x", "a", "b"}, "invalid --commit-every '12x'"},
        {{"--commit-every", "2147483648", "a", "b"}, "invalid --commit-every '2147483648'"},
        {{"--transfer", "fast", "a", "b"},
         "invalid --transfer 'fast': expected auto, server, blocks or rows"},
        {{"--where", "ORDERS", "a", "b"}, "invalid --where 'ORDERS': expected TABLE=CONDITION"},
        {{"--where", "=ID > 1", "a", "b"}, "invalid --where '=ID > 1'"},
        {{"--where", "ORDERS=  ", "a", "b"}, "invalid --where 'ORDERS=  '"},
        {{"--rename", "A", "a", "b"}, "invalid --rename 'A': expected SOURCE=TARGET"},
        {{"--rename=A=", "a", "b"}, "invalid --rename 'A='"},
        {{"--replacement-char", "ab", "a", "b"},
         "invalid --replacement-char 'ab': expected one character"},
    };
    for (const auto& c : cases) {
        auto result = parse(c.args);
        const auto* error = std::get_if<cli::UsageError>(&result);
        ASSERT_NE(error, nullptr) << c.message;
        // Only a part has to match, so the rest of the wording can change without breaking the
        // test.
        EXPECT_NE(error->message.find(c.message), std::string::npos) << error->message;
    }
}

// --resume finishes a run with that run's own tables and choices: an option
// that would change what it copies is refused, naming it; one that changes
// only the login, the speed or the output is used over the recorded ones.
TEST(CommandLine, ResumeRefusesWhatWouldChangeTheCopyAndUsesTheRest) {
    // --resume stands before the refused option in some cases and after it in another, since the
    // conflict must be found in either order.
    const BadCase refused[] = {
        {{"--resume", "--where", "T=ID > 1", "a", "b"},
         "option --where cannot go with --resume, which finishes the run with that run's own"},
        {{"--resume", "a", "b", "--rename=A=B"}, "option --rename cannot go with --resume"},
        {{"--no-empty", "--resume", "a", "b"}, "option --no-empty cannot go"},
        {{"--resume", "--transfer", "rows", "a", "b"}, "option --transfer cannot go"},
        {{"--resume", "--keep-triggers", "a", "b"}, "option --keep-triggers cannot go"},
        {{"--resume", "--no-defer-indexes", "a", "b"}, "option --no-defer-indexes cannot go"},
        {{"--resume", "--stop-on-error", "a", "b"}, "option --stop-on-error cannot go"},
        {{"--resume", "--source-charset", "WIN1252", "a", "b"}, "option --source-charset"},
        {{"--resume", "--dry-run", "a", "b"}, "option --dry-run cannot go"},
        {{"--resume", "--recover", "b"}, "option --recover cannot go"},
        {{"--resume", "a", "b", "T"}, "name no TABLE"},
    };
    for (const auto& c : refused) {
        auto result = parse(c.args);
        const auto* error = std::get_if<cli::UsageError>(&result);
        ASSERT_NE(error, nullptr) << c.message;
        EXPECT_NE(error->message.find(c.message), std::string::npos) << error->message;
    }

    auto result = parse({"--resume", "-u", "SYSDBA", "--parallel", "4", "--lock-timeout=5",
                         "--verify", "-q", "--no-log-ddl", "a", "b"});
    // given refers into result, which has to outlive it. std::get throws, and so fails the test,
    // should the parser have refused these arguments.
    const Settings& given = std::get<Settings>(result);
    Settings resumed;  // as the recorded run's settings make it
    // The recorded values differ from the defaults where it matters: a merge that copied all of
    // given would turn CommitRecords from 7 to 1000 and EmptyTargetTables from false to true.
    resumed.choices.Parallel = 2;
    resumed.choices.CommitRecords = 7;
    resumed.choices.LockTimeout = 30;
    resumed.choices.Transfer = pump::tmRows;
    resumed.choices.EmptyTargetTables = false;
    cli::ApplyResumeOptions(given, resumed);
    // Named on the command line, so 4 replaces the recorded 2, and 5 the recorded 30.
    EXPECT_EQ(resumed.choices.Parallel, 4);
    EXPECT_EQ(resumed.choices.LockTimeout, 5);
    // Not named, so the recorded choices stay although given holds defaults for them.
    EXPECT_EQ(resumed.choices.CommitRecords, 7);
    EXPECT_EQ(resumed.choices.Transfer, pump::tmRows);
    EXPECT_FALSE(resumed.choices.EmptyTargetTables);
    EXPECT_TRUE(resumed.choices.Verify && resumed.quiet);
    EXPECT_FALSE(resumed.choices.LogDDL);
    EXPECT_EQ(resumed.user, "SYSDBA");
}

TEST(CommandLine, APasswordTypedAsAnOptionIsNeverRepeated) {
    // Four ways to type it: after =, as the next word, glued to -p, and glued to -q, which takes
    // no value. The last shows that a message about a short option must name the option alone, not
    // the text behind it.
    for (Args args :
         {Args{"--password=Sekr1t-Zq", "a", "b"}, Args{"--password", "Sekr1t-Zq", "a", "b"},
          Args{"-pSekr1t-Zq", "a", "b"}, Args{"-qSekr1t-Zq", "a", "b"}}) {
        auto result = parse(args);
        const auto* error = std::get_if<cli::UsageError>(&result);
        ASSERT_NE(error, nullptr);
        // A part of the value is searched for, so a message that quotes only its beginning fails
        // as well.
        EXPECT_EQ(error->message.find("Sekr1t"), std::string::npos) << error->message;
    }
    auto result = parse({"--password=x", "a", "b"});
    EXPECT_NE(std::get<cli::UsageError>(result).message.find("--password-file"), std::string::npos);
}

}  // namespace
}  // namespace clitest
