#include "StopRequest.h"

#include <csignal>
#include <iterator>

namespace cli {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction gPrevious[std::size(kStopSignals)];

void requestStop(int signal) {
    report::RequestStop(signal);
}

}  // namespace

StopRequest::StopRequest() {
    report::ClearStopRequest();
    struct sigaction action {};
    action.sa_handler = requestStop;
    action.sa_flags = static_cast<int>(SA_RESETHAND);  // the second signal takes its default course
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        ::sigaction(kStopSignals[i], &action, &gPrevious[i]);
}

StopRequest::~StopRequest() {
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        ::sigaction(kStopSignals[i], &gPrevious[i], nullptr);
}

}  // namespace cli
