#include "FbApi.h"

#include <ibase.h>

#include <cstddef>
#include <string>
#include <vector>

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

namespace {
// The number of slots of the status vector item that starts at `p`.
std::ptrdiff_t itemLength(const intptr_t* p) {
    return *p == isc_arg_cstring ? 3 : 2;
}
}  // namespace

void raise(Firebird::IStatus* status) {
    const intptr_t* errors = status->getErrors();
    long code = (errors[0] == isc_arg_gds) ? static_cast<long>(errors[1]) : 0;

    char text[2048];
    util()->formatStatus(text, sizeof text, status);
    std::string message(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();

    std::vector<long> codes;
    long osError = 0;
    std::string file;
    for (const intptr_t* p = errors; *p != isc_arg_end; p += itemLength(p)) {
        if (*p == isc_arg_gds) codes.push_back(static_cast<long>(p[1]));
        if (*p == isc_arg_unix && osError == 0) osError = static_cast<long>(p[1]);
        // I/O error during "OPERATION" operation for file "FILE".
        if (*p == isc_arg_gds && p[1] == isc_io_error && file.empty()) {
            const intptr_t* operation = p + 2;
            if (*operation == isc_arg_end) continue;
            const intptr_t* name = operation + itemLength(operation);
            if (*name == isc_arg_string)
                file = reinterpret_cast<const char*>(name[1]);
            else if (*name == isc_arg_cstring)
                file.assign(reinterpret_cast<const char*>(name[2]),
                            static_cast<std::size_t>(name[1]));
        }
    }

    long sqlCode = isc_sqlcode(errors);
    EIBInterBaseError error(std::move(message), code, sqlCode, std::move(codes));
    error.OSError = osError;
    error.File = std::move(file);
    throw error;
}

void raise(const ISC_STATUS* vector) {
    // A legacy vector may carry warnings after the errors; an OO status keeps
    // them apart, and its errors alone make the message.
    const ISC_STATUS* end = vector;
    while (*end != isc_arg_end && *end != isc_arg_warning) end += itemLength(end);
    std::vector<intptr_t> errors(vector, end);
    errors.push_back(isc_arg_end);
    Ref<Firebird::IStatus> status(master()->getStatus());
    status->setErrors(errors.data());
    raise(status.get());
}

}  // namespace ib::fb
