#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>

#include <coroutine>
#include <deque>
#include <map>

namespace velmora {

// Writes of one key (a student's address) made from one desktop, one after another: a
// write that starts while another of its key is on its way waits until that one has
// ended, whatever its outcome, so that it builds on what that one stored.
class WriteQueue {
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

    private:
        friend class WriteQueue;
        Turn(WriteQueue* queue, QString key);
        WriteQueue* queue_ = nullptr;
        QString key_;
    };

    WriteQueue() = default;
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
    struct Wait {
        Line* line;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { line->waiting.push_back(handle); }
        void await_resume() const noexcept { }
    };
    void pass(const QString& key);

    std::map<QString, Line> lines_;
};

// The queue of a store's saves of each student, one at a time: kept by the store (as
// one of its children), made at its first use.
WriteQueue& studentSaveQueue(QObject& store);

} // namespace velmora
