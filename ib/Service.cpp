#include "Service.h"

#include <ibase.h>

#include <string>
#include <utility>

#include "Database.h"
#include "Exception.h"
#include "FbApi.h"

namespace ib {

namespace {
// The service manager to attach and the name it knows the database by.
struct ServiceTarget {
    std::string manager;
    std::string database;
};

ServiceTarget splitName(const std::string& name) {
    // An IPv6 address keeps its colons inside brackets.
    std::string::size_type from = 0;
    if (name.front() == '[') {
        auto close = name.find(']');
        if (close != std::string::npos) from = close;
    }
    auto colon = name.find(':', from);
#ifdef _WIN32
    // "C:\db.fdb" is a local file: its colon follows the drive letter.
    const bool local = colon == std::string::npos || colon == 1;
#else
    const bool local = colon == std::string::npos;
#endif
    if (local) return {"service_mgr", name};
    return {name.substr(0, colon + 1) + "service_mgr", name.substr(colon + 1)};
}

// A built parameter block, valid while its builder lives.
struct Block {
    const unsigned char* data;
    unsigned length;
};
Block blockOf(fb::Status& status, Firebird::IXpbBuilder* builder) {
    return {status.call([&](auto* s) { return builder->getBuffer(s); }),
            status.call([&](auto* s) { return builder->getBufferLength(s); })};
}

// Firebird 3's detach releases the service when it succeeds, as an
// attachment's does.
constexpr auto detachService = [](Firebird::IService* service, Firebird::CheckStatusWrapper* s) {
    service->detach(s);
};

// Whether the reply to an isc_info_svc_line query says the service may still
// have something to say: a line, or a note that it is not done yet.
bool moreToCome(const unsigned char* reply, const unsigned char* end) {
    const unsigned char* p = reply;
    if (p < end && *p == isc_info_svc_line) {
        if (end - p < 3) return false;
        auto length = isc_vax_integer(reinterpret_cast<const char*>(p + 1), 2);
        if (length > 0) return true;
        p += 3;
    }
    return p < end && (*p == isc_info_truncated || *p == isc_info_data_not_ready);
}
}  // namespace

void SetForcedWrites(const TIBDatabase& like, bool on) {
    if (like.DatabaseName.empty()) throw EIBClientError("Database name is missing");
    const ServiceTarget target = splitName(like.DatabaseName);

    fb::Status status;
    try {
        fb::Ref<Firebird::IXpbBuilder> login(status.call([](auto* s) {
            return fb::util()->getXpbBuilder(s, Firebird::IXpbBuilder::SPB_ATTACH, nullptr, 0);
        }));
        for (const auto& [name, tag] :
             {std::pair{"user_name", isc_spb_user_name}, std::pair{"password", isc_spb_password},
              std::pair{"sql_role_name", isc_spb_sql_role_name}}) {
            const std::string value = like.Params.Values(name);
            if (value.empty()) continue;
            status.call([&](auto* s) {
                login->insertString(s, static_cast<unsigned char>(tag), value.c_str());
            });
        }
        // The server then checks the login against the security database
        // this database uses, which need not be the server's default one.
        status.call(
            [&](auto* s) { login->insertString(s, isc_spb_expected_db, target.database.c_str()); });

        fb::Ref<Firebird::IXpbBuilder> action(status.call([](auto* s) {
            return fb::util()->getXpbBuilder(s, Firebird::IXpbBuilder::SPB_START, nullptr, 0);
        }));
        const unsigned char mode = on ? isc_spb_prp_wm_sync : isc_spb_prp_wm_async;
        status.call([&](auto* s) { action->insertTag(s, isc_action_svc_properties); });
        status.call(
            [&](auto* s) { action->insertString(s, isc_spb_dbname, target.database.c_str()); });
        status.call([&](auto* s) { action->insertBytes(s, isc_spb_prp_write_mode, &mode, 1); });

        const Block spb = blockOf(status, login.get());
        fb::Ref<Firebird::IService> service(status.call([&](auto* s) {
            return fb::provider()->attachServiceManager(s, target.manager.c_str(), spb.length,
                                                        spb.data);
        }));
        const Block start = blockOf(status, action.get());
        status.call([&](auto* s) { service->start(s, start.length, start.data); });
        // start() fails at once for a missing database or a login without
        // the right, but returns while the switch still runs: only a query
        // that finds no more output says it is done (or reports its failure).
        const unsigned char items[] = {isc_info_svc_line};
        unsigned char reply[1024];
        do {
            status.call([&](auto* s) {
                service->query(s, 0, nullptr, sizeof items, items, sizeof reply, reply);
            });
        } while (moreToCome(reply, reply + sizeof reply));
        status.end(service, detachService);
    } catch (EIBInterBaseError& e) {
        e.Message = std::string("Forced writes of ") + like.DatabaseName +
                    " could not be switched " + (on ? "on" : "off") + ": " + e.Message;
        throw;
    }
}

}  // namespace ib
