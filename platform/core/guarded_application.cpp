/*
 * Wraps every event delivery in a try block. An escaping exception is described on stderr, passed
 * to one process-wide handler kept in a function-local static, and the event is reported as
 * unhandled.
 */
#include "platform/core/guarded_application.h"


#include <cstdio>
#include <utility>

namespace velmora {

namespace {

EventErrorHandler& installedHandler()
{
    static EventErrorHandler handler;
    return handler;
}

// Rethrows to recover what() from standard exceptions; any other thrown type gets a fixed text.
QByteArray describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QByteArray(e.what());
    } catch (...) {
        return QByteArrayLiteral("unknown exception");
    }
}

} // namespace

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // The handler is copied before use, so a handler that replaces itself through
        // setEventErrorHandler does not destroy the function while it runs.
        const EventErrorHandler handler = installedHandler();
        // With no handler installed, the bare rethrow keeps the original exception object and its
        // type.
        if (!handler)
            throw;
        const std::exception_ptr error = std::current_exception();
        // Written straight to the console rather than through Qt's message handler, which
        // the application may route to its own error capture as well.
        std::fprintf(stderr, "velmora: exception escaped an event handler (%s, event %d): %s\n",
                     receiver ? receiver->metaObject()->className() : "no receiver", event ? int(event->type()) : -1,
                     describe(error).constData());
        std::fflush(stderr);
        handler(error);
        return false;
    }
}

EventErrorHandler GuardedApplication::setEventErrorHandler(EventErrorHandler handler)
{
    return std::exchange(installedHandler(), std::move(handler));
}

} // namespace velmora
