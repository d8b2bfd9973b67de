#include "FullDisk.h"

#include "ib/Exception.h"
#include "pump/safety/ServerName.h"

namespace pump {

namespace {

// Whether `file`, as the engine names it, is the database `databaseName`
// opens: the same path, or that path relative to the folder it is in.
bool isFileOf(const std::string& file, const std::string& databaseName) {
    const std::string path = FileOf(databaseName);
    if (path.empty()) return false;
    if (file == path) return true;
    const bool relative =
        path.front() != '/' && path.front() != '\\' && (path.size() < 2 || path[1] != ':');
    return relative && file.size() > path.size() && file.ends_with(path) &&
           (file[file.size() - path.size() - 1] == '/' ||
            file[file.size() - path.size() - 1] == '\\');
}

}  // namespace

std::exception_ptr SayWhenDiskFull(std::exception_ptr error, const std::string& targetName) {
    try {
        std::rethrow_exception(error);
    } catch (ib::EIBInterBaseError& e) {
        if (!e.IsDiskFull()) return error;
        // Only the target is written to: a file that is not its database is
        // the engine's own (a sort's), named as it is.
        std::string said;
        if (e.File.empty())
            said = "The target's disk is full.";
        else if (isFileOf(e.File, targetName))
            said = "The target's disk is full: the engine could not write " + e.File + ".";
        else
            said = "A disk is full: the engine could not write " + e.File + ".";
        e.Message = said +
                    " Free space on that disk, or move the database to one with room, then run "
                    "the copy again.\n" +
                    e.Message;
        return std::current_exception();
    } catch (...) {
        return error;
    }
}

}  // namespace pump
