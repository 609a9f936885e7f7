#pragma once

#include "platform/core/service_error.h"
#include "platform/database/document_database.h"

#include <QCoreApplication>
#include <QString>

#include <coroutine>
#include <memory>
#include <vector>

namespace velmora::test {

// One desktop's way into a shared database that lets a test stop that desktop's next
// read or write of a path just before it reaches the database, run another desktop's
// steps meanwhile, then let it go: races play out in an order the test chooses, on
// either implementation of the database.
class GatedDatabase : public DocumentDatabase {
public:
    enum class Access { Read, Write };

    // A stopped call: reached once the call waits at it, open() lets it go on.
    class Gate {
    public:
        bool reached() const { return reached_; }
        void open()
        {
            opened_ = true;
            if (std::coroutine_handle<> waiting = std::exchange(waiting_, {}))
                QMetaObject::invokeMethod(QCoreApplication::instance(), [waiting] { waiting.resume(); },
                    Qt::QueuedConnection);
        }

    private:
        friend class GatedDatabase;
        Access access_ = Access::Read;
        QString path_;
        bool reached_ = false;
        bool opened_ = false;
        std::coroutine_handle<> waiting_;
    };

    explicit GatedDatabase(std::unique_ptr<DocumentDatabase> shared)
        : shared_(std::move(shared))
    {
    }

    ~GatedDatabase() override
    {
        for (const std::shared_ptr<Gate>& gate : gates_)
            gate->open();
    }

    // Stops the next call of that kind on `path`, or on a document under it.
    std::shared_ptr<Gate> stopNext(Access access, QString path)
    {
        auto gate = std::make_shared<Gate>();
        gate->access_ = access;
        gate->path_ = std::move(path);
        gates_.push_back(gate);
        return gate;
    }

    // The next write of `path`, or of a document under it, is made, but its answer is
    // lost on the way: the desktop is told the server cannot be reached.
    void loseNextAnswer(QString path) { lostAnswers_.push_back(std::move(path)); }

    DocumentDatabase& shared() { return *shared_; }

    QCoro::Task<DocumentSnapshot> getDocument(DocumentReference document) override
    {
        const QStringList paths { document.path() };
        co_await pass(Access::Read, paths);
        co_return co_await shared_->getDocument(std::move(document));
    }

    QCoro::Task<QuerySnapshot> runQuery(Query query) override
    {
        const QStringList paths { query.collectionPath() };
        co_await pass(Access::Read, paths);
        co_return co_await shared_->runQuery(std::move(query));
    }

    QCoro::Task<> commit(std::vector<WriteOperation> writes) override
    {
        QStringList paths;
        for (const WriteOperation& write : writes)
            paths.append(write.document.path());
        co_await pass(Access::Write, paths);
        const bool answerLost = takeLostAnswer(paths);
        co_await shared_->commit(std::move(writes));
        if (answerLost)
            throw ServiceError(QStringLiteral("unavailable"),
                QStringLiteral("The server cannot be reached. Check the connection and try again."));
    }

    QString newDocumentId() override { return shared_->newDocumentId(); }

private:
    struct Passage {
        std::shared_ptr<Gate> gate;
        bool await_ready() const noexcept { return !gate || gate->opened_; }
        void await_suspend(std::coroutine_handle<> waiting) { gate->waiting_ = waiting; }
        void await_resume() const noexcept { }
    };

    static bool covers(const QString& gatePath, const QString& path)
    {
        return path == gatePath || (path.startsWith(gatePath) && path.at(gatePath.size()) == u'/');
    }

    Passage pass(Access access, const QStringList& paths)
    {
        for (auto it = gates_.begin(); it != gates_.end(); ++it) {
            const std::shared_ptr<Gate> gate = *it;
            if (gate->access_ != access)
                continue;
            for (const QString& path : paths)
                if (covers(gate->path_, path)) {
                    gates_.erase(it);
                    gate->reached_ = true;
                    return Passage { gate };
                }
        }
        return Passage {};
    }

    bool takeLostAnswer(const QStringList& paths)
    {
        for (auto it = lostAnswers_.begin(); it != lostAnswers_.end(); ++it)
            for (const QString& path : paths)
                if (covers(*it, path)) {
                    lostAnswers_.erase(it);
                    return true;
                }
        return false;
    }

    std::unique_ptr<DocumentDatabase> shared_;
    std::vector<std::shared_ptr<Gate>> gates_;
    std::vector<QString> lostAnswers_;
};

} // namespace velmora::test
