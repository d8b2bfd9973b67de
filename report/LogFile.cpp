#include "LogFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ib/Exception.h"

namespace report {

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path, int error) {
    throw ib::Exception(what + " log file \"" + path + "\": " + std::strerror(error));
}

int openForAppend(const std::string& path) {
    if (path.empty()) throw ib::Exception("Cannot open log file: the name is empty");
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A link is not followed: in a shared folder another user could
        // point it at any file this user may write.
        int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) return fd;
        if (errno == ELOOP)
            throw ib::Exception("Cannot open log file \"" + path +
                                "\": it is a symbolic link, which is not followed; name the "
                                "file itself");
        if (errno != ENOENT) fail("Cannot open", path, errno);
        // Created only when nobody else made it meanwhile: never truncated.
        // Its lines may hold row values: readable by its owner only.
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        if (errno != EEXIST) fail("Cannot create", path, errno);
    }
    fail("Cannot open", path, EEXIST);
}

// The entry and its CR LF, with any line break inside it that is a bare LF
// (the engine's messages of several lines) made CR LF as well.
std::string entryBytes(const std::string& line) {
    std::string bytes;
    bytes.reserve(line.size() + 2);
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\n' && (i == 0 || line[i - 1] != '\r')) bytes += '\r';
        bytes += line[i];
    }
    bytes += "\r\n";
    return bytes;
}

}  // namespace

void AppendLine(const std::string& path, const std::string& line) {
    int fd = openForAppend(path);
    const std::string bytes = entryBytes(line);
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t written = ::write(fd, p, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            ::close(fd);
            fail("Cannot write", path, error);
        }
        p += written;
        left -= static_cast<std::size_t>(written);
    }
    if (::close(fd) != 0) fail("Cannot write", path, errno);
}

}  // namespace report
