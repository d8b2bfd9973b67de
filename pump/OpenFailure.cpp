/*
 * Builds the text for a database that did not open: the role, the database's name and the
 * exception's own message come first, and at most one line of advice follows, picked by the kind
 * of failure.
 */
#include "OpenFailure.h"

#include "ib/Database.h"
#include "ib/Exception.h"
#include "pump/safety/ServerName.h"

namespace pump {

std::string OpenFailure(const std::string& role, const ib::TIBDatabase& db,
                        const ib::Exception& e) {
    std::string text =
        "cannot open the " + role + " database '" + db.DatabaseName + "': " + e.Message;
    // Only this exception type can be asked whether the login was refused, so any other exception
    // gets the bare message.
    const auto* engine = dynamic_cast<const ib::EIBInterBaseError*>(&e);
    if (!engine) return text;
    // A plain path is opened by this program's own engine; anything else by a server.
    const bool throughServer = FileOf(db.DatabaseName) != db.DatabaseName;
    // The login is tested through the exception, the next two cases by English words inside the
    // message; a failure worded otherwise gets no advice.
    if (engine->IsLoginRefused())
        text += "\nCheck the user name and password given for the " + role + " database.";
    else if (e.Message.find("No such file or directory") != std::string::npos)
        text += "\nCheck the " + role + " database's path: there is no such file" +
                (throughServer ? " on the server's machine." : ".");
    else if (e.Message.find("Permission denied") != std::string::npos)
        text += throughServer
                    ? "\nThe server opens the file as its own user (firebird on Debian), which "
                      "may not read or write it: give that user access (the firebird group is "
                      "enough), or move the file where it may."
                    : "\nThis program's user may not read or write the file: give it access.";
    return text;
}

}  // namespace pump
