#include "RunChoices.h"

namespace report {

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
    pump.SetJournalFolder(choices.JournalFolder);
    pump.SetTransferMode(choices.Transfer);
    pump.SetSourceCharSet(choices.SourceCharSet);
    pump.SetConnectionCharSet(choices.ConnectionCharSet);
    pump.SetReplacementCharacter(choices.ReplacementCharacter);
}

}  // namespace report
