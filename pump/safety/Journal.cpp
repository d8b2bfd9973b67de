#include "Journal.h"

#include <fcntl.h>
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

#include "ServerName.h"
#include "common/Fields.h"
#include "common/Text.h"
#include "ib/Exception.h"

namespace pump {

namespace fs = std::filesystem;

// The file was text, one record a line, fields separated by TAB; a backslash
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
        auto f = common::SplitFields(line);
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

namespace {
// The database key a journal file's "target" line names; empty when it
// names none or is no plain file.
std::string targetOf(const fs::path& path) {
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(path, error))) return {};
    std::ifstream in(path, std::ios::binary);
    std::string line;
    for (int n = 0; n < 2 && std::getline(in, line); ++n) {
        const auto f = common::SplitFields(line);
        if (f.size() == 2 && f[0] == kTarget) return f[1];
    }
    return {};
}
}  // namespace

fs::path TSchemaJournal::Find(const fs::path& folder, const std::string& databaseKey) {
    std::error_code error;
    const fs::path named = PathFor(folder, databaseKey);
    if (fs::exists(fs::symlink_status(named, error))) return named;
    const std::string file = FileOf(databaseKey), server = ServerOf(databaseKey);
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        if (entry.path().extension() != ".journal") continue;
        const std::string key = targetOf(entry.path());
        if (!key.empty() && FileOf(key) == file && SameServer(ServerOf(key), server))
            return entry.path();
    }
    return {};
}

std::vector<TJournalEntry> TSchemaJournal::ReadPending(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parse(completeLines(text), path);
}

std::string TSchemaJournal::Untrusted(const fs::path& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
    struct stat status {};
    const bool known = fstat(fd, &status) == 0;
    close(fd);
    if (!known || !S_ISREG(status.st_mode)) return "it is not a plain file";
    if (status.st_uid != geteuid()) return "another user owns it";
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "other users may write it";
    return {};
}

std::string TSchemaJournal::Identity(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        throw ib::Exception("Cannot read the schema journal " + path.string() + ": " +
                            std::strerror(errno));
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino) + ":" +
           std::to_string(status.st_size) + ":" + std::to_string(status.st_mtim.tv_sec) + "." +
           std::to_string(status.st_mtim.tv_nsec);
}

namespace {

// The words of a statement this tool built: quoted names (inner quotes
// doubled), plain words, and single punctuation marks.
class TStatementWords {
public:
    explicit TStatementWords(std::string_view text) : text_(text) {}

    // The next name or word; empty at the end or at punctuation.
    std::string Name() {
        skipBlanks();
        std::string name;
        if (at_ < text_.size() && text_[at_] == '"') {
            for (++at_; at_ < text_.size(); ++at_) {
                if (text_[at_] != '"') {
                    name += text_[at_];
                } else if (at_ + 1 < text_.size() && text_[at_ + 1] == '"') {
                    name += '"';
                    ++at_;
                } else {
                    ++at_;
                    return name;
                }
            }
            return {};  // unterminated
        }
        while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) ||
                                      text_[at_] == '_' || text_[at_] == '$'))
            name += text_[at_++];
        return name;
    }
    bool Take(std::string_view word) {
        skipBlanks();
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }
    std::vector<std::string> NameList() {
        std::vector<std::string> names;
        if (!Take("(")) return {};
        do names.push_back(Name());
        while (Take(","));
        return Take(")") ? names : std::vector<std::string>{};
    }
    std::string Rule() {
        for (const char* rule : {"CASCADE", "SET NULL", "SET DEFAULT", "NO ACTION"})
            if (Take(rule)) return rule;
        return {};
    }
    std::string_view Rest() {
        skipBlanks();
        return text_.substr(at_);
    }

private:
    void skipBlanks() {
        while (at_ < text_.size() && text_[at_] == ' ') ++at_;
    }
    std::string_view text_;
    std::size_t at_ = 0;
};

TPendingChange readFacts(const TJournalEntry& entry) {
    TPendingChange change;
    change.Kind = entry.Kind;
    change.Object = entry.Object;
    if (entry.Kind == Kind::TriggerOff) return change;
    change.Table = entry.Table;
    TStatementWords words(entry.Undo);
    if (!words.Take("ALTER TABLE") || words.Name() != entry.Table ||
        !words.Take("ADD CONSTRAINT") || words.Name() != entry.Object)
        return change;
    if (entry.Kind == Kind::CheckDropped) {
        std::string_view source = words.Rest();
        if (source.ends_with(";")) source.remove_suffix(1);
        change.CheckSource = std::string(source);
        return change;
    }
    if (!words.Take("FOREIGN KEY")) return change;
    change.Columns = words.NameList();
    if (!words.Take("REFERENCES")) return change;
    change.ReferencedTable = words.Name();
    change.ReferencedColumns = words.NameList();
    if (words.Take("ON UPDATE")) change.UpdateRule = words.Rule();
    if (words.Take("ON DELETE")) change.DeleteRule = words.Rule();
    change.IndexName = change.Object;
    if (words.Take("USING")) {
        change.Descending = words.Take("DESC");
        change.IndexName = words.Take("INDEX") ? words.Name() : std::string();
    }
    return change;
}

}  // namespace

TPendingChange FactsOf(const TJournalEntry& entry, int dialect) {
    // Read leniently, then built anew: only a statement that comes out the
    // same is the one this tool wrote.
    const TPendingChange change = readFacts(entry);
    const bool ours = WhyNotOurs(change).empty();
    std::string rebuilt;
    try {
        if (ours) rebuilt = RestoreStatement(change, dialect);
    } catch (const ib::Exception&) {
        // A name the dialect cannot carry: not a statement of ours.
    }
    if (!ours || rebuilt != entry.Undo)
        throw ib::Exception(
            "The schema journal holds a statement this version does not take "
            "over: " +
            entry.Undo);
    return change;
}

}  // namespace pump
