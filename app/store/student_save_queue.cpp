#include "app/store/student_save_queue.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

namespace velmora {

WriteQueue::WriteQueue()
    : lines_(std::make_shared<Lines>())
{
}

WriteQueue::~WriteQueue()
{
    // Left suspended, a waiting write would never finish, nor free what it holds.
    for (auto& [key, line] : lines_->byKey)
        for (const std::coroutine_handle<> waiting : line.waiting)
            resumeLater(waiting);
}

WriteQueue::Turn::Turn(std::weak_ptr<Lines> lines, QString key)
    : lines_(std::move(lines))
    , key_(std::move(key))
{
}

WriteQueue::Turn::Turn(Turn&& other) noexcept
    : lines_(std::exchange(other.lines_, {}))
    , key_(std::move(other.key_))
{
}

WriteQueue::Turn& WriteQueue::Turn::operator=(Turn&& other) noexcept
{
    if (this != &other) {
        end();
        lines_ = std::exchange(other.lines_, {});
        key_ = std::move(other.key_);
    }
    return *this;
}

WriteQueue::Turn::~Turn() { end(); }

void WriteQueue::Turn::end()
{
    if (const std::shared_ptr<Lines> lines = lines_.lock())
        pass(*lines, key_);
    lines_.reset();
}

QCoro::Task<WriteQueue::Turn> WriteQueue::turn(QString key)
{
    // Kept in the frame: after the wait the queue itself may be gone.
    std::weak_ptr<Lines> lines = lines_;
    Line& line = lines_->byKey[key];
    if (line.busy) {
        // The write ending before hands its turn to this one, which finds it held.
        Wait wait { &line };
        co_await wait;
    } else {
        line.busy = true;
    }
    co_return Turn(std::move(lines), std::move(key));
}

void WriteQueue::pass(Lines& lines, const QString& key)
{
    const auto found = lines.byKey.find(key);
    if (found == lines.byKey.end())
        return;
    Line& line = found->second;
    if (line.waiting.empty()) {
        lines.byKey.erase(found);
        return;
    }
    const std::coroutine_handle<> next = line.waiting.front();
    line.waiting.pop_front();
    resumeLater(next);
}

void WriteQueue::resumeLater(std::coroutine_handle<> waiting)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), [waiting] { waiting.resume(); }, Qt::QueuedConnection);
}

} // namespace velmora
