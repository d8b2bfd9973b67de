/*
 * Splits a database name into its server and file parts and decides whether two server names mean
 * the same machine. ServerOf and FileOf both rely on serverEnd to find the border, and ServerOf
 * reduces the host to a lower-case form in which empty means this machine. SameServer expects
 * names in that form and goes from plain text comparison to address lookups.
 */
#include "ServerName.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <set>

namespace pump {

namespace {

// Where the server part ends in `databaseName`; npos for a plain path.
std::size_t serverEnd(const std::string& databaseName, std::size_t& start) {
    start = 0;
    if (auto scheme = databaseName.find("://"); scheme != std::string::npos) {
        start = scheme + 3;
        return databaseName.find_first_of(":/", start);
    }
    const auto colon = databaseName.find(':');
    // A colon at position 1 follows a drive letter, as in "C:\a.fdb", so a server name before a
    // colon needs at least two characters.
    return colon != std::string::npos && colon > 1 ? colon : std::string::npos;
}

// An address of any other family, such as the link-layer entries getifaddrs may list, gives an
// empty text.
std::string textOf(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = "";
    if (address->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                  sizeof text);
    else if (address->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
                  sizeof text);
    return text;
}

std::set<std::string> addressesOf(const std::string& host) {
    std::set<std::string> found;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    // A name that cannot be resolved gives an empty set, which matches no other host.
    if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return found;
    for (const addrinfo* a = list; a; a = a->ai_next) found.insert(textOf(a->ai_addr));
    freeaddrinfo(list);
    return found;
}

bool isThisMachine(const std::string& host) {
    if (host.empty()) return true;
    char name[256] = "";
    // The last byte is kept out of the call and stays zero, so a name cut short is still
    // terminated.
    if (gethostname(name, sizeof name - 1) == 0) {
        std::string own(name);
        std::transform(own.begin(), own.end(), own.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (own == host) return true;
    }
    const std::set<std::string> addresses = addressesOf(host);
    for (const std::string& address : addresses)
        if (address.starts_with("127.") || address == "::1") return true;
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0) return false;
    bool local = false;
    // An interface may have no address, hence the null test.
    for (const ifaddrs* i = interfaces; i && !local; i = i->ifa_next)
        local = i->ifa_addr && addresses.count(textOf(i->ifa_addr)) > 0;
    freeifaddrs(interfaces);
    return local;
}

}  // namespace

std::string ServerOf(const std::string& databaseName) {
    std::size_t start = 0;
    const std::size_t end = serverEnd(databaseName, start);
    if (end == std::string::npos && start == 0) return {};
    // "DB1/3050:/data/a.fdb" is cut to "DB1/3050" here, then to "DB1", and ends as "db1".
    std::string host = databaseName.substr(start, end - start);
    host = host.substr(0, host.find('/'));  // host/port
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (host == "localhost" || host == "127.0.0.1" || host == "::1" || host == "[::1]")
        host.clear();
    return host;
}

std::string FileOf(const std::string& databaseName) {
    std::size_t start = 0;
    const std::size_t end = serverEnd(databaseName, start);
    if (end == std::string::npos) return start == 0 ? databaseName : std::string();
    return databaseName.substr(databaseName[end] == ':' ? end + 1 : end);
}

bool SameServer(const std::string& a, const std::string& b) {
    if (a == b) return true;
    if (isThisMachine(a) && isThisMachine(b)) return true;
    // One address in common is enough.
    const std::set<std::string> left = addressesOf(a), right = addressesOf(b);
    return std::any_of(left.begin(), left.end(),
                       [&](const std::string& address) { return right.count(address) > 0; });
}

}  // namespace pump
