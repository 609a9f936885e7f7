/*
 * Forwards clipboard reads and writes to the application's clipboard, each after a zero-length
 * timer wait, so the caller suspends once and continues from the event loop.
 */
#include "platform/os/system_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace velmora {

QCoro::Task<> SystemClipboard::setText(QString text)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    QGuiApplication::clipboard()->setText(text);
}

QCoro::Task<QString> SystemClipboard::text()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    co_return QGuiApplication::clipboard()->text();
}

} // namespace velmora
