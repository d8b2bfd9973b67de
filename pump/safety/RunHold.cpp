/*
 * Holds one connection to each database of a run and asks through them who else is connected. The
 * constructor opens the source, then the target, and puts one random mark on both. OtherRun looks
 * for the marks of other runs and then probes the source's run lock, while OtherPrograms gathers
 * the target's other connections over several calls. Each look uses a fresh transaction.
 */
#include "RunHold.h"

#include <unistd.h>

#include <algorithm>
#include <random>
#include <type_traits>

#include "common/Text.h"
#include "common/TryFinally.h"
#include "ib/Exception.h"
#include "pump/sql/CatalogueRead.h"
#include "pump/sql/QueryRows.h"
#include "pump/sql/Statements.h"

namespace pump {

namespace {

// Called from the destructor and while another error is travelling, where a second exception would
// end the program or hide the first.
void closeQuietly(ib::TIBDatabase& database) noexcept {
    try {
        database.Close();
    } catch (const std::exception&) {
        // The engine drops a connection's marks with the connection.
    }
}

// The statement is run for its effect on the connection. Its rows carry nothing needed here, so
// the handler stops at the first.
void mark(ib::TIBDatabase& database, const char* statement, const std::string& mark) {
    TCatalogueRead read(database);
    ib::TIBSQL& set = read.Prepare(statement);
    set.Params()[0].SetAsString(mark);
    ForEachRow(set, [](ib::TIBSQL&) { return false; });
}

// A null column becomes empty text, which TAttachment::Text leaves out. Blanks are trimmed because
// CHAR columns come padded to their full length.
std::string textOf(ib::TIBSQL& row, int column) {
    return row.Fields(column).IsNull()
               ? std::string()
               : std::string(common::TrimBlanks(row.Fields(column).AsString()));
}

// The rows of `statement` (columns as sql::kOtherProcessAttachments) with
// `param` bound to its one parameter, in a transaction of its own: the
// monitoring's snapshot is taken when a transaction first reads it.
template <typename T>
std::vector<TAttachment> attachments(ib::TIBDatabase& database, const char* statement, T param) {
    TCatalogueRead read(database);
    ib::TIBSQL& query = read.Prepare(statement);
    // The run marks bind as text and the process id as a number. The mark must arrive as a
    // std::string, since a character pointer would fall into the integer branch.
    if constexpr (std::is_same_v<T, std::string>)
        query.Params()[0].SetAsString(param);
    else
        query.Params()[0].SetAsInt64(param);
    std::vector<TAttachment> found;
    ForEachRow(query, [&](ib::TIBSQL& row) {
        TAttachment attachment;
        // Columns are read by position, so every statement passed here has to yield id, user,
        // program, process and address in this order.
        attachment.Id = row.Fields(0).AsInt64();
        attachment.User = textOf(row, 1);
        attachment.Program = textOf(row, 2);
        attachment.Pid = row.Fields(3).IsNull() ? 0 : row.Fields(3).AsInt64();
        attachment.Address = textOf(row, 4);
        found.push_back(std::move(attachment));
        return true;
    });
    return found;
}

// Whether a run holds the run lock of `own`'s database: its uncommitted row
// meets a read that neither waits nor takes an older version. A database
// with no record, or whose record this login may not read, shows none.
bool runLockHeld(TPrivateConnection& own) {
    // With rec_version the read would quietly return the last committed row and miss the holder;
    // with wait it would block until the other run ended.
    own.Transaction.Params = {"read", "read_committed", "no_rec_version", "nowait"};
    own.Transaction.StartTransaction();
    bool held = false;
    common::TryFinally(
        [&] {
            try {
                own.Statement.SQL.SetText(sql::kRunLockHeld);
                ForEachRow(own.Statement, [](ib::TIBSQL&) { return false; });
            } catch (const ib::EIBInterBaseError& e) {
                // Only a lock conflict counts as held. Errors other than a missing table or
                // privilege travel on, so that a failed probe is not taken for a free source.
                if (e.IsLockConflict())
                    held = true;
                else if (!e.IsUnknownTable() && !e.IsNoPrivilege())
                    throw;
            }
        },
        [&] {
            // Runs after a failed probe too. The statement is released before its transaction
            // ends, which leaves the connection ready for another call of OtherRun.
            own.Statement.FreeHandle();
            own.Transaction.EndSilently();
        });
    return held;
}

}  // namespace

std::string NewRunMark() {
    std::random_device random;
    std::string mark;
    const char* const digits = "0123456789abcdef";
    // Each digit carries 4 random bits, 128 in all, so two runs practically never draw the same
    // mark.
    for (int i = 0; i < 32; ++i) mark += digits[random() % 16];
    return mark;
}

// Parts that are not known are left out: Id 12, User SYSDBA, no program, Pid 0 and no address give
// "connection 12: user SYSDBA".
std::string TAttachment::Text() const {
    std::string text = "connection " + std::to_string(Id) + ": user " + User;
    if (!Program.empty()) text += ", program " + Program;
    if (Pid != 0) text += ", process " + std::to_string(Pid);
    if (!Address.empty()) text += ", address " + Address;
    return text;
}

std::string AttachmentsText(const std::vector<TAttachment>& attachments) {
    std::string text;
    for (const TAttachment& attachment : attachments)
        text += (text.empty() ? "" : "; ") + attachment.Text();
    return text;
}

TRunHold::TRunHold(const ib::TIBDatabase& source, const ib::TIBDatabase& target)
    : source_(source), target_(target), mark_(NewRunMark()) {
    source_.Database.Open();
    // The destructor does not run when a constructor throws, so the nested blocks close what is
    // open: the source alone if the target fails to open, both if marking fails.
    try {
        target_.Database.Open();
        try {
            mark(source_.Database, sql::kMarkRunReads, mark_);
            mark(target_.Database, sql::kMarkRunWrites, mark_);
        } catch (...) {
            closeQuietly(target_.Database);
            throw;
        }
    } catch (...) {
        closeQuietly(source_.Database);
        throw;
    }
}

TRunHold::~TRunHold() {
    closeQuietly(target_.Database);
    closeQuietly(source_.Database);
}

// The first look that finds a run decides the message. If one run copies A to B, a second from B
// to C is refused as its source is being written, and one from C to A as its target is being read.
// Two runs that read the same source do not meet here.
std::string TRunHold::OtherRun() {
    const std::string& targetName = target_.Database.DatabaseName;
    const std::string& sourceName = source_.Database.DatabaseName;
    const std::string wait = ". Start this run when the other one has ended.";
    if (const auto readers = attachments(target_.Database, sql::kOtherRunsReading, mark_);
        !readers.empty())
        return "Another run is reading the target " + targetName +
               ", which this run would write (" + AttachmentsText(readers) + ")" + wait;
    const auto writers = attachments(source_.Database, sql::kOtherRunsWriting, mark_);
    if (!writers.empty())
        return "Another run is writing the source " + sourceName + ", which this run would read (" +
               AttachmentsText(writers) + ")" + wait;
    // Comes last because a conflict only tells that the lock is held, whereas a mark also gives
    // the connection to name.
    if (runLockHeld(source_))
        return "Another run is writing the source " + sourceName +
               ", which this run would read (it holds the run lock in that database)" + wait;
    return {};
}

const std::vector<TAttachment>& TRunHold::OtherPrograms() {
    // Passing this process's id keeps the run's own connections out of the list. With 5 already
    // known and 5 and 8 seen now, only 8 is added; one that has since closed stays listed. The
    // returned reference is to the member, so a later call can extend what the caller holds.
    for (TAttachment& seen : attachments(target_.Database, sql::kOtherProcessAttachments,
                                         static_cast<std::int64_t>(getpid())))
        if (std::none_of(otherPrograms_.begin(), otherPrograms_.end(),
                         [&](const TAttachment& a) { return a.Id == seen.Id; }))
            otherPrograms_.push_back(std::move(seen));
    return otherPrograms_;
}

}  // namespace pump
