#pragma once

#include <qcoro/qcorotask.h>

#include <QString>

#include <coroutine>
#include <deque>
#include <map>
#include <memory>

namespace velmora {

// Writes of one key (a student's address) made from one desktop, one after another: a
// write that starts while another of its key is on its way waits until that one has
// ended, whatever its outcome, so that it builds on what that one stored.
//
// A queue goes with its owner. Writes still waiting then are resumed from the event
// loop with a turn that is not held, and end without touching the owner; a turn that
// ends after its queue has gone passes nothing.
class WriteQueue {
    struct Lines;

public:
    // The right to write, held by one write of a key at a time; its end passes it on.
    class Turn {
    public:
        Turn() = default;
        Turn(Turn&& other) noexcept;
        Turn& operator=(Turn&& other) noexcept;
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn();

        // False when the queue went while the write waited: it writes nothing.
        bool held() const { return !lines_.expired(); }

    private:
        friend class WriteQueue;
        Turn(std::weak_ptr<Lines> lines, QString key);
        void end();
        std::weak_ptr<Lines> lines_;
        QString key_;
    };

    WriteQueue();
    ~WriteQueue();
    WriteQueue(const WriteQueue&) = delete;
    WriteQueue& operator=(const WriteQueue&) = delete;

    // Completes once every write of `key` that began before has ended.
    QCoro::Task<Turn> turn(QString key);

private:
    struct Line {
        // A write holds the key's turn.
        bool busy = false;
        // The writes waiting for it, first come first.
        std::deque<std::coroutine_handle<>> waiting;
    };
    struct Lines {
        std::map<QString, Line> byKey;
    };
    struct Wait {
        Line* line;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { line->waiting.push_back(handle); }
        void await_resume() const noexcept { }
    };
    static void pass(Lines& lines, const QString& key);
    // Resumed from the event loop, never inside the write that is ending.
    static void resumeLater(std::coroutine_handle<> waiting);

    std::shared_ptr<Lines> lines_;
};

} // namespace velmora
