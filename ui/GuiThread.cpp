/*
 * Moves work to a worker thread and brings its callbacks back to the GUI thread, carrying
 * exceptions across in both directions. RunInBackground keeps an event loop turning while the
 * worker runs, and that loop is what serves the blocking calls made by CallOnGuiThread.
 * TEventsOnGuiThread swaps the handlers of the pump and the connections for versions that go
 * through CallOnGuiThread.
 */
#include "GuiThread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <exception>
#include <memory>

namespace ui {

void RunInBackground(const std::function<void()>& work) {
    std::exception_ptr error;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            work();
        } catch (...) {
            // An exception leaving the thread's function would end the program, so it is kept here
            // and raised again after wait().
            error = std::current_exception();
        }
    }));
    QEventLoop loop;
    // Queued, because finished is emitted on the worker: the quit waits in the GUI thread's queue,
    // even if the worker ends before exec() starts.
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit,
                     Qt::QueuedConnection);
    thread->start();
    // The loop may be left early only by an application that quits; the
    // thread's end is still awaited.
    while (!thread->isFinished() && loop.exec() == 0) {
    }
    thread->wait();
    if (error) std::rethrow_exception(error);
}

void CallOnGuiThread(const std::function<void()>& call) {
    QCoreApplication* application = QCoreApplication::instance();
    // A blocking queued call to the thread's own queue would wait for itself for ever.
    if (!application || QThread::currentThread() == application->thread()) {
        call();
        return;
    }
    std::exception_ptr error;
    QMetaObject::invokeMethod(
        application,
        [&] {
            try {
                call();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error) std::rethrow_exception(error);
}

TEventsOnGuiThread::TEventsOnGuiThread(pump::TKOVIBDataPump& pump, ib::TIBDatabase& source,
                                       ib::TIBDatabase& target)
    : pump_(pump), source_(source), target_(target) {
    install(true);
}

TEventsOnGuiThread::~TEventsOnGuiThread() {
    // A handler assigned while the wrappers were in place is overwritten here by the one put
    // aside.
    install(false);
}

void TEventsOnGuiThread::install(bool wrapped) {
    // Each handler and where its original waits; wrapping keeps the
    // original aside, unwrapping puts it back.
    auto swap = [wrapped](auto& installed, auto& saved) {
        if (wrapped) {
            // Copied before the wrapper is installed, as OnGuiThread must receive the unwrapped
            // handler.
            saved = installed;
            installed = OnGuiThread(saved);
        } else {
            installed = std::move(saved);
        }
    };
    swap(pump_.AfterPost, saved_.AfterPost);
    swap(pump_.BeforePost, saved_.BeforePost);
    swap(pump_.OnTableBegin, saved_.OnTableBegin);
    swap(pump_.OnTableCommit, saved_.OnTableCommit);
    swap(pump_.OnTableEnd, saved_.OnTableEnd);
    swap(pump_.OnError, saved_.OnError);
    swap(pump_.OnGetFilter, saved_.OnGetFilter);
    swap(pump_.OnGetTableName, saved_.OnGetTableName);
    swap(pump_.OnLogSQL, saved_.OnLogSQL);
    swap(pump_.OnProgress, saved_.OnProgress);
    swap(pump_.OnNotice, saved_.OnNotice);
    swap(pump_.OnEmptyTable, saved_.OnEmptyTable);
    swap(pump_.OnTablesRunning, saved_.OnTablesRunning);
    swap(source_.BeforeConnect, saved_.SourceBefore);
    swap(source_.AfterConnect, saved_.SourceAfter);
    swap(target_.BeforeConnect, saved_.TargetBefore);
    swap(target_.AfterConnect, saved_.TargetAfter);
}

}  // namespace ui
