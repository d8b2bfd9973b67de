/*
 * Starts a child program with its output going to two temporary files and turns its end into an
 * Outcome. pid_ is positive only while there is a child left to reap, and signalling, waiting and
 * destroying all test it first, so none of them acts on a process id that is no longer ours. An
 * end can be collected from waitpid only once, so WaitUntilStopped hands one it meets to Wait
 * through endStatus_.
 */
#include "ZqpumpProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "RunWithin.h"

extern char** environ;

namespace clitest {

namespace fs = std::filesystem;

namespace {

// Only makes up a name; the child creates the file. The process id keeps test programs running
// side by side apart, the random number the runs within one.
fs::path freshFile(const char* suffix) {
    static std::mt19937_64 random{std::random_device{}()};
    return fs::temp_directory_path() /
           ("zqpump-" + std::to_string(getpid()) + "-" + std::to_string(random()) + suffix);
}

// The result points into `strings`, which must outlive it unchanged. posix_spawn finds the end of
// the list by the null pointer.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (auto& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

}  // namespace

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        // The "=" belongs to the match, so a variable such as ISC_USERNAME stays. `extra` is added
        // after this filter and may therefore set a login of its own.
        if (entry.rfind("ISC_USER=", 0) == 0 || entry.rfind("ISC_PASSWORD=", 0) == 0) continue;
        env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

ZqpumpProcess::ZqpumpProcess(const std::vector<std::string>& args,
                             const std::vector<std::string>& environment, const std::string& binary)
    : outFile_(freshFile(".out")), errFile_(freshFile(".err")) {
    std::vector<std::string> argv{binary};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = ChildEnvironment(environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    auto argPointers = pointers(argv);
    auto envPointers = pointers(env);
    const int rc = posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, argPointers.data(),
                               envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number instead of setting errno.
    if (rc != 0) {
        pid_ = -1;
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(rc);
    }
}

ZqpumpProcess::~ZqpumpProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove(outFile_, ignored);
    fs::remove(errFile_, ignored);
}

std::string ZqpumpProcess::OutSoFar() const {
    return ReadFile(outFile_);
}

void ZqpumpProcess::Signal(int signal) const {
    if (pid_ > 0) ::kill(pid_, signal);
}

bool ZqpumpProcess::WaitUntilStopped() {
    if (pid_ <= 0) return false;
    int status = 0;
    // waitpid gives 0 while nothing has changed, and WUNTRACED makes it report a stop as well as
    // an end. A stopped child is not reaped, so pid_ stays valid.
    if (!zqtest::PollUntil([&] { return ::waitpid(pid_, &status, WNOHANG | WUNTRACED) == pid_; },
                           std::chrono::seconds(60))) {
        ADD_FAILURE() << "zqpump did not stop within 60 s";
        return false;
    }
    if (WIFSTOPPED(status)) return true;
    pid_ = -1;  // it ended; Wait gives how
    endStatus_ = status;
    return false;
}

Outcome ZqpumpProcess::Wait() {
    Outcome outcome;
    if (pid_ <= 0 && !endStatus_) return outcome;
    int status = endStatus_.value_or(0);
    // Without WUNTRACED a stopped child counts as still running, so it has to be continued or
    // killed before this call.
    if (pid_ > 0 && !zqtest::PollUntil([&] { return ::waitpid(pid_, &status, WNOHANG) != 0; },
                                       std::chrono::seconds(60))) {
        ADD_FAILURE() << "zqpump did not end within 60 s";
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    endStatus_.reset();
    // An exit with 3 gives 3; a child killed by SIGKILL, here or by the test, gives -1.
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.out = ReadFile(outFile_);
    outcome.err = ReadFile(errFile_);
    return outcome;
}

}  // namespace clitest
