#include <sys/prctl.h>

#include "Program.h"

int main(int argc, char** argv) {
    // A core dump would hold the password.
    ::prctl(PR_SET_DUMPABLE, 0);
    return cli::Main(argc, argv);
}
