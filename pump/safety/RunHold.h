#pragma once
// A run's hold on both its databases: a connection of its own to each, kept
// for the whole run and marked in the database's monitoring, in the source
// as read and in the target as written. Another run that would write what
// this one reads, or read what it writes, finds the mark under whatever
// name it reached the database, and is refused before it changes anything.
// The target lock (TTargetRecord) keeps two writers apart; this keeps a
// writer from a reader.
//
// The marks are seen where the login may see another's connections in the
// monitoring tables: its own, or every one for SYSDBA, the database's owner
// and RDB$ADMIN. A source's run lock is probed too, which needs only the
// right to read the record's table.

#include <cstdint>
#include <string>
#include <vector>

#include "PrivateConnection.h"

namespace pump {

// A random text of 32 hex digits that marks one run's connections.
std::string NewRunMark();

// One connection to a database as its monitoring shows it.
struct TAttachment {
    std::int64_t Id = 0;
    std::string User;
    std::string Program;   // empty where not shown (embedded)
    std::int64_t Pid = 0;  // 0 where not shown
    std::string Address;   // empty where not shown
    // "connection 12: user SYSDBA, program /usr/bin/isql-fb, process 4711, address 127.0.0.1/40312"
    std::string Text() const;
};

// The attachments' texts, joined by "; ".
std::string AttachmentsText(const std::vector<TAttachment>& attachments);

class TRunHold {
public:
    // Opens the two connections and marks them. Marks go on before any look
    // (OtherRun): of two runs that start at one moment, the one that looks
    // last sees the other.
    TRunHold(const ib::TIBDatabase& source, const ib::TIBDatabase& target);
    ~TRunHold();
    TRunHold(const TRunHold&) = delete;
    TRunHold& operator=(const TRunHold&) = delete;

    // Why the run must not go on, naming the other run: another run reads
    // the target or writes the source. Empty when this login sees none.
    std::string OtherRun();

    // The connections of other programs to the target that this login may
    // see: those seen now and at every earlier call, by their first sight.
    const std::vector<TAttachment>& OtherPrograms();

private:
    TPrivateConnection source_, target_;
    std::string mark_;
    std::vector<TAttachment> otherPrograms_;
};

}  // namespace pump
