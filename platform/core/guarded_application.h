#pragma once

#include "platform/core/export.h"

#include <QApplication>

#include <exception>
#include <functional>

namespace velmora {

// Receives an exception that escaped an event handler (a slot, a paint or layout
// handler, an input handler), after the event was abandoned.
using EventErrorHandler = std::function<void(std::exception_ptr error)>;

// The program's application object. An exception that escapes the delivery of an event
// is written to the console and handed to the installed handler, and the event counts
// as not handled; the run goes on. Without a handler the exception propagates as it
// would from a plain QApplication.
class VELMORA_PLATFORM_EXPORT GuardedApplication : public QApplication {
    Q_OBJECT

public:
    GuardedApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Installs the handler for the rest of the run (or until replaced); returns the one
    // installed before. Library code installs it after the host made the application.
    static EventErrorHandler setEventErrorHandler(EventErrorHandler handler);
};

} // namespace velmora
