/*
 * Checks a run's choices and hands them to the pump. A number goes through ReadNumber whether it
 * comes as text or already stands in a TRunChoices, so one range and one message serve both.
 * SetUpRun builds on ApplyChoices, which in turn uses PumpOptions to merge the switches into the
 * options the pump already has.
 */
#include "RunChoices.h"

#include <charconv>
#include <limits>

#include "ib/Database.h"
#include "ib/Transaction.h"
#include "pump/copy/TextConversion.h"

namespace report {

std::string ReadNumber(const TNumberChoice& number, std::string_view text, std::int32_t& value) {
    std::int32_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // from_chars stops at the first character it cannot use, so the test of `end` refuses "12x";
    // an empty text or a number beyond 32 bits comes back as an error code. `value` is left
    // untouched unless every test passes.
    if (ec != std::errc() || end != text.data() + text.size() || n < number.Least)
        return "invalid --" + std::string(number.Name) + " '" + std::string(text) +
               "': expected a whole number from " + std::to_string(number.Least) + " to " +
               std::to_string(std::numeric_limits<std::int32_t>::max());
    value = n;
    return "";
}

std::string ChoicesProblem(const TRunChoices& choices) {
    for (const TNumberChoice& number : kNumberChoices) {
        std::int32_t value = 0;
        // Written out and read back so that the range test and its wording stay in ReadNumber: a
        // Parallel of 0 is refused here just as a typed 0 is.
        std::string problem = ReadNumber(number, std::to_string(choices.*number.Choice), value);
        if (!problem.empty()) return problem;
    }
    if (!pump::IsReplacementCharacter(choices.ReplacementCharacter))
        return "invalid --replacement-char '" + choices.ReplacementCharacter +
               "': expected one character";
    return "";
}

pump::TKOVIBDataPumpOptions PumpOptions(const TRunChoices& choices,
                                        pump::TKOVIBDataPumpOptions options) {
    for (const auto& [choice, option] : kOptionChoices)
        choices.*choice ? options.Include(option) : options.Exclude(option);
    return options;
}

void ApplyChoices(const TRunChoices& choices, pump::TKOVIBDataPump& pump) {
    pump.SetOptions(PumpOptions(choices, pump.Options()));
    pump.SetCommitRecords(choices.CommitRecords);
    pump.SetLockTimeout(choices.LockTimeout);
    pump.SetParallel(choices.Parallel);
    pump.SetJournalFolder(choices.JournalFolder);
    pump.SetTrustRecord(choices.TrustRecord);
    pump.SetTransferMode(choices.Transfer);
    pump.SetSourceCharSet(choices.SourceCharSet);
    pump.SetConnectionCharSet(choices.ConnectionCharSet);
    pump.SetReplacementCharacter(choices.ReplacementCharacter);
}

void SetUpRun(const TRunChoices& choices, pump::TKOVIBDataPump& pump) {
    ApplyChoices(choices, pump);
    pump.SetLogDML(choices.LogDML);
    if (ib::TIBDatabase* target = pump.TargetDatabase())
        if (ib::TIBTransaction* transaction = target->DefaultTransaction())
            transaction->Params = pump::RunTransactionParams(choices.LockTimeout);
}

}  // namespace report
