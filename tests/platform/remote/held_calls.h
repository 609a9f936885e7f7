#pragma once

// Calls a modified desktop holds open against velmora-server processes of a backend of
// their own: uploads that stop before their last byte, downloads nobody reads, push
// streams. The fixture signs students in, starts servers with the settings a test
// names, and measures what a server holds.

#include "protocol/velmora_backend.grpc.pb.h"
#include "server/caller.h"
#include "server/postgres_connection.h"
#include "server/session_store.h"
#include "tests/platform/remote/raw_file_calls.h"
#include "tests/platform/remote/raw_stub.h"
#include "tests/platform/remote/suite_backend.h"

#include <QDateTime>
#include <QJsonObject>

#include <grpcpp/grpcpp.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace velmora::test {

inline constexpr qint64 kMiB = 1024 * 1024;

// A raw client as rawStub makes, on a connection of its own rather than one shared with
// the process's other clients of the same server, as a separate machine would be.
template <typename Service>
std::unique_ptr<typename Service::Stub> ownConnectionStub(const BackendServerSettings& settings)
{
    grpc::ChannelArguments arguments;
    arguments.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    return Service::NewStub(rawChannel(settings, arguments));
}

// An upload of `size` bytes a client has sent `sent` of, in messages of `messageBytes`,
// and then holds open sending nothing more; with `sent` kNothingSent, not even the
// message naming the object.
class HeldUpload {
public:
    static constexpr qint64 kNothingSent = -1;

    HeldUpload(backend::v1::Files::Stub& stub, const std::string& token, const std::string& path, qint64 size,
        qint64 sent, qint64 messageBytes = kMiB)
        : size_(size)
        , messageBytes_(messageBytes)
    {
        if (!token.empty())
            context_.AddMetadata(std::string(server::kSessionTokenKey), token);
        // Far past any limit of the server's: a server without one answers within it.
        context_.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
        writer_ = stub.Upload(&context_, &response_);
        if (sent == kNothingSent)
            return;
        const std::vector<std::string> segments = segmentsOf(path);
        bool first = true;
        while (first || sent_ < sent) {
            const qint64 length = std::min(messageBytes_, sent - sent_);
            backend::v1::UploadChunk chunk = first ? firstChunk(segments, size, std::string(size_t(length), 'u'))
                                                   : moreBytes(std::string(size_t(length), 'u'));
            first = false;
            if (!writer_->Write(chunk)) {
                refused_ = true;
                return;
            }
            sent_ += length;
        }
    }
    ~HeldUpload()
    {
        if (!finished_)
            abandon();
    }
    HeldUpload(const HeldUpload&) = delete;
    HeldUpload& operator=(const HeldUpload&) = delete;

    // Whether the server ended the call before it took every message sent.
    bool refused() const { return refused_; }

    // Sends the rest, ends the stream, and returns the server's answer.
    grpc::Status finish()
    {
        while (!refused_ && sent_ < size_) {
            const qint64 length = std::min(messageBytes_, size_ - sent_);
            if (!writer_->Write(moreBytes(std::string(size_t(length), 'u'))))
                break;
            sent_ += length;
        }
        writer_->WritesDone();
        return answer();
    }

    // Ends the stream where it is, as a client that stops sending and closes it.
    grpc::Status endHere()
    {
        writer_->WritesDone();
        return answer();
    }

    // Waits for the server's answer while sending nothing more.
    grpc::Status answer()
    {
        finished_ = true;
        return writer_->Finish();
    }

    // Gives the upload up: the call is cancelled.
    grpc::Status abandon()
    {
        context_.TryCancel();
        return answer();
    }

    grpc::ClientContext& context() { return context_; }

private:
    grpc::ClientContext context_;
    backend::v1::FilesEmpty response_;
    std::unique_ptr<grpc::ClientWriter<backend::v1::UploadChunk>> writer_;
    const qint64 size_;
    const qint64 messageBytes_;
    qint64 sent_ = 0;
    bool refused_ = false;
    bool finished_ = false;
};

// A backend of its own, servers started with the settings a test names, and students
// signed in on it.
class HeldCallsBackend : public SuiteBackend {
protected:
    void SetUp() override
    {
        backend_->clearDocuments();
        backend_->clearAccounts();
        backend_->clearFiles();
    }

    // The token of a signed-in session of student `n` ("student-N@example.com"); the
    // account is made the first time.
    std::string studentToken(int n)
    {
        const QString email = studentEmail(n);
        std::string token;
        pool_.withConnection([&](server::SqlConnection& sql) {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            if (sql.run("SELECT 1 FROM accounts WHERE email = $1", { server::SqlParam::text(email) }).size() == 0)
                insertAccount(sql, email, QStringLiteral("password"));
            token = server::SessionStore::start(sql, QStringLiteral("uid-") + email, 0, {}, now);
        });
        return token;
    }

    static QString studentEmail(int n) { return QStringLiteral("student-%1@example.com").arg(n); }
    static std::string documentOf(int n, int document)
    {
        return "students/" + studentEmail(n).toStdString() + "/documents/d" + std::to_string(document) + ".pdf";
    }

    // The first column of the first row of a statement of the test's own, as its bytes
    // come (cast a number to text to read it).
    QByteArray sql(const char* statement, std::initializer_list<server::SqlParam> params = {})
    {
        QByteArray first;
        pool_.withConnection([&](server::SqlConnection& sql) {
            const server::SqlRows rows = sql.run(statement, params);
            if (rows.size() > 0 && !rows.isNull(0, 0))
                first = rows.bytes(0, 0);
        });
        return first;
    }

    // Stores an object of `size` bytes behind the rules, in the chunks an upload makes.
    void storeObject(const std::string& path, qint64 size)
    {
        const server::SqlParam pathParam = server::SqlParam::text(QByteArray::fromStdString(path));
        pool_.withConnection([&](server::SqlConnection& sql) {
            sql.run("BEGIN");
            sql.run("INSERT INTO stored_objects (path, content_type, size, updated_millis) VALUES ($1, '', $2, 0)",
                { pathParam, server::SqlParam::text(QByteArray::number(size)) });
            for (qint64 seq = 0; seq * kMiB < size; ++seq)
                sql.run("INSERT INTO stored_object_chunks (path, seq, data) VALUES ($1, $2, $3)",
                    { pathParam, server::SqlParam::text(QByteArray::number(seq)),
                        server::SqlParam::blob(QByteArray(int(std::min(kMiB, size - seq * kMiB)), 'd')) });
            sql.run("COMMIT");
        });
    }

    // The chunks uploads under way have written.
    int stagedChunks() { return sql("SELECT count(*)::text FROM upload_chunks").toInt(); }

    // Waits until `condition` holds, looking every 50 ms, for at most `limitMs`.
    template <typename Condition> static bool eventually(Condition condition, int limitMs = 30000)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
};

} // namespace velmora::test
