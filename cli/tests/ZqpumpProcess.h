#pragma once
// Runs the real zqpump program, with its output captured.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace clitest {

struct Outcome {
    int exitCode = -1;  // -1: ended by a signal
    std::string out;
    std::string err;
};

// One run of the program: stdin from /dev/null, stdout and stderr to files,
// the environment of the tests without ISC_USER and ISC_PASSWORD plus
// `environment` ("NAME=VALUE" entries). Fails the test after 60 s.
class ZqpumpProcess {
public:
    ZqpumpProcess(const std::vector<std::string>& args,
                  const std::vector<std::string>& environment = {},
                  const std::string& binary = ZQPUMP_BINARY);
    ~ZqpumpProcess();  // kills a process still running
    ZqpumpProcess(const ZqpumpProcess&) = delete;
    ZqpumpProcess& operator=(const ZqpumpProcess&) = delete;

    // What the program has written to stdout so far.
    std::string OutSoFar() const;
    void Signal(int signal) const;
    // Waits (60 s at most) until the program has stopped itself (SIGSTOP);
    // false when it ended instead (Wait then gives its outcome).
    bool WaitUntilStopped();
    Outcome Wait();

private:
    std::filesystem::path outFile_, errFile_;
    pid_t pid_ = -1;
    std::optional<int> endStatus_;  // waitpid's status of an end WaitUntilStopped met
};

inline Outcome RunZqpump(const std::vector<std::string>& args,
                         const std::vector<std::string>& environment = {}) {
    return ZqpumpProcess(args, environment).Wait();
}

// The program's environment: the tests' own without the login variables.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra);

// Every character of a file.
std::string ReadFile(const std::filesystem::path& path);

}  // namespace clitest
