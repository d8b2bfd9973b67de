#pragma once
// The program zqpump: the command line to a finished run and an exit status.

namespace cli {

enum ExitStatus : int {
    kAllCopied = 0,   // every row of every table was copied
    kFailed = 1,      // the run failed (or a dry run found that it would)
    kUsageError = 2,  // bad input or a refusal found before anything was changed
    kSkipped = 3,     // the run completed, but rows or tables were skipped
    kDiffers = 4,     // --verify: a table differs between source and target
};

int Main(int argc, char** argv);

}  // namespace cli
