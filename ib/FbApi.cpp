#include "FbApi.h"

#include <ibase.h>

#include "Exception.h"

namespace ib::fb {

Firebird::IMaster* master() {
    static Firebird::IMaster* const m = Firebird::fb_get_master_interface();
    return m;
}

Firebird::IUtil* util() {
    static Firebird::IUtil* const u = master()->getUtilInterface();
    return u;
}

Firebird::IProvider* provider() {
    // The dispatcher lives for the whole process.
    static Firebird::IProvider* const p = master()->getDispatcher();
    return p;
}

void raise(Firebird::IStatus* status) {
    const intptr_t* errors = status->getErrors();
    long code = (errors[0] == isc_arg_gds) ? static_cast<long>(errors[1]) : 0;

    char text[2048];
    util()->formatStatus(text, sizeof text, status);
    std::string message(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();

    std::vector<long> codes;
    for (const intptr_t* p = errors; *p != isc_arg_end; p += (*p == isc_arg_cstring ? 3 : 2))
        if (*p == isc_arg_gds) codes.push_back(static_cast<long>(p[1]));

    long sqlCode = isc_sqlcode(errors);
    throw EIBInterBaseError(std::move(message), code, sqlCode, std::move(codes));
}

}  // namespace ib::fb
