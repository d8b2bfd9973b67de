/*
 * Sets up the state of one run, publishes it in the pump for the length of a call, and afterwards
 * keeps a snapshot of its last table.
 */
#include "Run.h"

#include <stdexcept>

#include "ib/Transaction.h"
#include "pump/copy/TableCopy.h"
#include "pump/copy/TextConversion.h"
#include "pump/safety/RunHold.h"
#include "pump/safety/SchemaGuard.h"

namespace pump {

// A token already stopped calls back during construction, so Stop must be declared before Outside.
TRun::TRun(std::stop_token outside)
    : Outside(std::move(outside), std::function<void()>([this] { Stop.Request(); })) {}

// Defined here, where the types behind the unique_ptr members are complete.
TRun::~TRun() = default;

TKOVIBDataPump::TRunScope::TRunScope(TKOVIBDataPump& pump, std::stop_token stop) : pump_(pump) {
    if (pump.run_) throw std::logic_error("The pump is running already: a handler started a run");
    auto run = std::make_unique<TRun>(std::move(stop));
    std::lock_guard lock(pump.runMutex_);
    pump.run_ = std::move(run);
}

TKOVIBDataPump::TRunScope::~TRunScope() {
    std::unique_ptr<TRun> ended;
    {
        // The lock covers only the move; the run itself is destroyed after it is released.
        std::lock_guard lock(pump_.runMutex_);
        ended = std::move(pump_.run_);
    }
    if (ended->Table) {
        *pump_.lastShown_ = ended->Table->Snapshot();
        pump_.shown_ = pump_.lastShown_.get();
    }
}

}  // namespace pump
