#pragma once
// What a run is made with, as chosen in the window or on the command line,
// with the defaults both front ends start from, and how the choices reach
// the pump. A new choice is one field here; a new pump option is also one
// row of kOptionChoices.

#include <cstdint>
#include <string>
#include <string_view>

#include "pump/KOVIBDataPump.h"

namespace report {

struct TRunChoices {
    // The pump's options.
    bool SortDependencies = true;
    bool DisableTriggers = true;
    bool EmptyTargetTables = true;
    bool IgnoreDuplicates = false;
    bool ResolveCircularDependencies = true;
    bool SingleTransaction = false;
    bool DeferChecks = false;
    bool SyncGenerators = false;
    bool DeferIndexes = true;
    bool ForcedWritesOff = false;  // for a target that can be made again

    std::int32_t CommitRecords = 1000;  // rows between commits; 0: once a table
    std::int32_t LockTimeout = 60;      // seconds to wait for a locked row; 0: none
    std::int32_t Parallel = 1;          // tables copied at the same time
    bool TrustRecord = false;           // act on a record others could write
    std::string JournalFolder;  // earlier versions' journal files, taken over; empty: the user's
                                // state folder
    pump::TKOVIBDataPumpTransferMode Transfer = pump::tmAuto;  // how rows travel
    std::string SourceCharSet;         // the set of the source's NONE text; empty: bytes unchanged
    std::string ConnectionCharSet;     // lc_ctype of both connections; empty: as configured
    std::string ReplacementCharacter;  // stands in for what cannot be converted; empty: an error

    // Which statements get a status line.
    bool LogDDL = true;
    bool LogDML = false;

    // An error the pump offers ends the run instead of being let pass.
    bool StopOnError = false;
    // After the copy, each copied table is compared between the databases.
    bool Verify = false;
};

struct TOptionChoice {
    bool TRunChoices::*Choice;
    pump::TKOVIBDataPumpOption Option;
};

inline constexpr TOptionChoice kOptionChoices[] = {
    {&TRunChoices::SortDependencies, pump::dpSortDependencies},
    {&TRunChoices::DisableTriggers, pump::dpDisableTriggers},
    {&TRunChoices::EmptyTargetTables, pump::dpEmptyTargetTables},
    {&TRunChoices::IgnoreDuplicates, pump::dpIgnoreDuplicates},
    {&TRunChoices::ResolveCircularDependencies, pump::dpResolveCircularDependencies},
    {&TRunChoices::SingleTransaction, pump::dpSingleTransaction},
    {&TRunChoices::DeferChecks, pump::dpDeferChecks},
    {&TRunChoices::SyncGenerators, pump::dpSyncGenerators},
    {&TRunChoices::DeferIndexes, pump::dpDeferIndexes},
    {&TRunChoices::ForcedWritesOff, pump::dpForcedWritesOff},
};

// A whole-number choice by the name zqpump's option and a run's recorded
// choices give it, with the least value a run takes.
struct TNumberChoice {
    std::string_view Name;
    std::int32_t TRunChoices::*Choice;
    std::int32_t Least;
};

inline constexpr TNumberChoice kNumberChoices[] = {
    {"commit-every", &TRunChoices::CommitRecords, 0},
    {"lock-timeout", &TRunChoices::LockTimeout, 0},
    {"parallel", &TRunChoices::Parallel, 1},
};

// Reads `text` as a value of `number` into `value`: "" when it is one, else
// "invalid --NAME 'TEXT': expected a whole number from LEAST to MAX". The one
// check of these choices, whether typed or recorded.
std::string ReadNumber(const TNumberChoice& number, std::string_view text, std::int32_t& value);

// Why `choices` cannot make a run, naming the first choice at fault as
// zqpump's option names it; "" when they can. What zqpump refuses on its
// command line is refused in a run's recorded choices too, before anything
// is changed.
std::string ChoicesProblem(const TRunChoices& choices);

// `options` with each option of kOptionChoices included or excluded as
// chosen; any other bit is kept.
pump::TKOVIBDataPumpOptions PumpOptions(const TRunChoices& choices,
                                        pump::TKOVIBDataPumpOptions options);

// Gives `pump` the chosen options, commit interval, lock time-out, journal
// folder, transfer path and character sets.
void ApplyChoices(const TRunChoices& choices, pump::TKOVIBDataPump& pump);

// The one way a front end sets up a run, just before Execute, Plan, Verify
// or Recover, so that the same choices make the same run in every front
// end: ApplyChoices; whether rows' statements are wanted (LogDML, which keeps
// tables on the rows path); and, where the target has a default transaction
// of the caller's, the run's lock time-out on it.
void SetUpRun(const TRunChoices& choices, pump::TKOVIBDataPump& pump);

}  // namespace report
