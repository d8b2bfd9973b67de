#include "RunWithin.h"

#include <cstdio>
#include <cstdlib>
#include <future>

namespace zqtest {

void RunWithin(const std::function<void()>& f, std::chrono::seconds limit) {
    auto run = std::async(std::launch::async, f);
    if (run.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "did not end within %lld s\n", static_cast<long long>(limit.count()));
        std::abort();
    }
    run.get();
}

}  // namespace zqtest
