#pragma once

#include <string>

namespace report {

// Appends `line` and CR LF to the file at `path`, byte for byte but for line
// breaks: a bare LF inside `line` is written as CR LF, so every line of the
// file ends with CR LF. The file is opened and closed for this one line so
// that it is on disk before the next.
// A missing file is created; an existing one is only ever extended, never
// emptied or replaced. Raises ib::Exception naming the file when it can be
// neither opened nor created, or when the write fails.
void AppendLine(const std::string& path, const std::string& line);

}  // namespace report
