#pragma once
// Where the password comes from. It goes into the connections' parameters
// only: no function here puts it into a message. The buffers it passes
// through here are wiped; what is handed on is the caller's to wipe.

#include <optional>
#include <string>

namespace cli {

// Overwrites every byte `secret` holds, its spare room too, in a way the
// compiler cannot drop, and leaves it empty.
void Wipe(std::string& secret) noexcept;

// The first line of `path`, without its line end (LF or CR LF). Raises
// ib::Exception naming the file (never its content) when it cannot be read.
std::string ReadPasswordFile(const std::string& path);

// Asks on the controlling terminal with echo off and reads one line. Nothing
// when there is no terminal. Echo is put back also when a signal ends the
// process during the prompt.
std::optional<std::string> PromptPassword(const std::string& user);

}  // namespace cli
