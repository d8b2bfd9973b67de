#include "RunChoices.h"

#include "ib/Database.h"
#include "ib/Transaction.h"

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
