#include "Journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace pump {

namespace fs = std::filesystem;

// The file is text, one record a line, fields separated by TAB; a backslash
// escapes TAB, line ends and itself, so any catalogue name fits in a field.
//   zqdatapump journal 1
//   target      <key>
//   trigger-off <trigger> <undo statement>
//   key-dropped <table> <constraint> <undo statement>
//   check-dropped <table> <constraint> <undo statement>
//   trigger-on  <trigger>
//   key-restored <constraint>
//   check-restored <constraint>
// A change is pending from its record until the matching undone record. A
// last line without its line end was cut short by a crash before the change
// it announces was made, and is dropped.
namespace {

constexpr const char* kHeader = "zqdatapump journal 1";
constexpr const char* kTarget = "target";
constexpr const char* kTriggerOff = "trigger-off";
constexpr const char* kKeyDropped = "key-dropped";
constexpr const char* kTriggerOn = "trigger-on";
constexpr const char* kKeyRestored = "key-restored";
constexpr const char* kCheckDropped = "check-dropped";
constexpr const char* kCheckRestored = "check-restored";

std::string escape(const std::string& field) {
    std::string out;
    out.reserve(field.size());
    for (char c : field) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::vector<std::string> splitFields(const std::string& line) {
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '\t') {
            fields.emplace_back();
        } else if (c == '\\' && i + 1 < line.size()) {
            char e = line[++i];
            fields.back() += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

std::string systemError(const std::string& what, const fs::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

using Kind = TJournalEntry::TKind;

// The pending changes of a journal's complete lines.
std::vector<TJournalEntry> parse(const std::string& text, const fs::path& path) {
    std::vector<TJournalEntry> pending;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    auto undone = [&](Kind kind, const std::string& object) {
        std::erase_if(pending,
                      [&](const TJournalEntry& e) { return e.Kind == kind && e.Object == object; });
    };
    while (std::getline(lines, line)) {
        ++number;
        auto f = splitFields(line);
        const std::string& tag = f[0];
        if (number == 1 && line == kHeader) continue;
        if (tag == kTarget && f.size() == 2) continue;
        if (tag == kTriggerOff && f.size() == 3) {
            pending.push_back({Kind::TriggerOff, "", f[1], f[2]});
        } else if (tag == kKeyDropped && f.size() == 4) {
            pending.push_back({Kind::KeyDropped, f[1], f[2], f[3]});
        } else if (tag == kCheckDropped && f.size() == 4) {
            pending.push_back({Kind::CheckDropped, f[1], f[2], f[3]});
        } else if (tag == kTriggerOn && f.size() == 2) {
            undone(Kind::TriggerOff, f[1]);
        } else if (tag == kKeyRestored && f.size() == 2) {
            undone(Kind::KeyDropped, f[1]);
        } else if (tag == kCheckRestored && f.size() == 2) {
            undone(Kind::CheckDropped, f[1]);
        } else {
            throw ib::Exception("The schema journal " + path.string() + " cannot be read (line " +
                                std::to_string(number) +
                                "). Restore the target's triggers and keys from " +
                                "its statements by hand, then remove the file.");
        }
    }
    return pending;
}

// The complete lines of a journal: a last line without its end is dropped.
std::string completeLines(const std::string& text) {
    auto end = text.rfind('\n');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

std::string readAll(int fd, const fs::path& path) {
    std::string text;
    char buffer[8192];
    if (lseek(fd, 0, SEEK_SET) < 0)
        throw ib::Exception(systemError("Cannot read the schema journal", path));
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) throw ib::Exception(systemError("Cannot read the schema journal", path));
        if (n == 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

void syncFolder(const fs::path& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;  // the file itself is synced; this only speeds finding it
    fsync(fd);
    close(fd);
}

std::uint64_t fnv1a(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

}  // namespace

fs::path TSchemaJournal::DefaultFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && *state == '/') return fs::path(state) / "zqdatapump" / "journals";
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        // Say which variable is wrong: a relative XDG_STATE_HOME is ignored.
        if (state && *state)
            throw ib::Exception("Cannot find a folder for the schema journal: XDG_STATE_HOME (" +
                                std::string(state) +
                                ") is not an absolute path, and HOME is not set");
        throw ib::Exception(
            "Cannot find a folder for the schema journal: neither XDG_STATE_HOME nor HOME is set");
    }
    return fs::path(home) / ".local" / "state" / "zqdatapump" / "journals";
}

fs::path TSchemaJournal::PathFor(const fs::path& folder, const std::string& databaseKey) {
    // A readable part from the file name, and a hash of the whole key so
    // that two targets never share a journal.
    std::string base = fs::path(databaseKey).filename().string();
    std::replace_if(
        base.begin(), base.end(),
        [](char c) {
            return !(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ||
                     c == '_');
        },
        '_');
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(fnv1a(databaseKey)));
    return folder / (base + "-" + hash + ".journal");
}

std::vector<TJournalEntry> TSchemaJournal::ReadPending(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parse(completeLines(text), path);
}

TSchemaJournal::TSchemaJournal(fs::path path, const std::string& databaseKey)
    : path_(std::move(path)) {
    std::error_code error;
    fs::create_directories(path_.parent_path(), error);
    if (error)
        throw ib::Exception("Cannot create the folder of the schema journal " +
                            path_.parent_path().string() + ": " + error.message());
    // A journal removed between our open and our lock belongs to nobody:
    // lock again until the locked file is the one at the path.
    for (;;) {
        fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) throw ib::Exception(systemError("Cannot open the schema journal", path_));
        if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            int lockError = errno;
            close(fd_);
            fd_ = -1;
            if (lockError == EWOULDBLOCK)
                throw EJournalInUse("Another run is using the target " + databaseKey +
                                    " (its schema journal " + path_.string() +
                                    " is locked). Start this run when the other one has ended.");
            errno = lockError;
            throw ib::Exception(systemError("Cannot lock the schema journal", path_));
        }
        struct stat opened {
        }, named{};
        if (fstat(fd_, &opened) == 0 && stat(path_.c_str(), &named) == 0 &&
            opened.st_ino == named.st_ino && opened.st_dev == named.st_dev)
            break;
        close(fd_);
        fd_ = -1;
    }
    try {
        std::string text = readAll(fd_, path_);
        std::string complete = completeLines(text);
        pending_ = parse(complete, path_);
        if (complete.size() != text.size() &&
            ftruncate(fd_, static_cast<off_t>(complete.size())) != 0)
            throw ib::Exception(systemError("Cannot repair the schema journal", path_));
        if (lseek(fd_, 0, SEEK_END) < 0)
            throw ib::Exception(systemError("Cannot write the schema journal", path_));
        if (complete.empty()) {
            append(std::string(kHeader) + "\n" + kTarget + "\t" + escape(databaseKey) + "\n");
            syncFolder(path_.parent_path());
        }
    } catch (...) {
        close(fd_);
        throw;
    }
}

TSchemaJournal::~TSchemaJournal() {
    // Removed while still locked, so no other run can find it half gone.
    if (pending_.empty()) unlink(path_.c_str());
    close(fd_);
}

bool TSchemaJournal::HasPending(Kind kind, const std::string& object) const {
    return std::any_of(pending_.begin(), pending_.end(), [&](const TJournalEntry& e) {
        return e.Kind == kind && e.Object == object;
    });
}

void TSchemaJournal::RecordChange(const TJournalEntry& entry) {
    if (entry.Kind == Kind::TriggerOff)
        append(std::string(kTriggerOff) + "\t" + escape(entry.Object) + "\t" + escape(entry.Undo) +
               "\n");
    else
        append(std::string(entry.Kind == Kind::KeyDropped ? kKeyDropped : kCheckDropped) + "\t" +
               escape(entry.Table) + "\t" + escape(entry.Object) + "\t" + escape(entry.Undo) +
               "\n");
    pending_.push_back(entry);
}

void TSchemaJournal::RecordUndone(Kind kind, const std::string& object) {
    // Forgotten first: a record that cannot be written costs nothing, since
    // recovery only undoes what the catalogue shows still changed.
    std::erase_if(pending_,
                  [&](const TJournalEntry& e) { return e.Kind == kind && e.Object == object; });
    const char* tag = kind == Kind::TriggerOff   ? kTriggerOn
                      : kind == Kind::KeyDropped ? kKeyRestored
                                                 : kCheckRestored;
    append(std::string(tag) + "\t" + escape(object) + "\n");
}

void TSchemaJournal::append(const std::string& line) {
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        ssize_t n = write(fd_, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw ib::Exception(systemError("Cannot write the schema journal", path_));
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    if (fdatasync(fd_) != 0)
        throw ib::Exception(systemError("Cannot write the schema journal", path_));
}

}  // namespace pump
