#pragma once

#include "platform/push/push_messaging.h"

#include <qcoro/qcorotask.h>

namespace velmora {

class ServiceRegistry;

// Runs for a push message that arrives while the application is not in the
// foreground. It only makes sure the backend is initialised with the deployment's
// project options, ignoring any failure; the message changes nothing in the
// application (the operating system shows its notification).
QCoro::Task<> firebaseMessagingBackgroundHandler(ServiceRegistry* services, PushMessage message);

} // namespace velmora
