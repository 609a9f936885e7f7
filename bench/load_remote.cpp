/*
 * Runs the simulated desktops against the servers with gRPC's asynchronous API, one completion
 * queue and worker thread per configured thread. Each desktop gets its own TLS channel and stubs
 * and is bound to one queue by its index. A desktop has at most one call or alarm outstanding,
 * tagged with its own address. Each worker passes every completed tag to Run::handle, which either
 * starts the desktop's next step after a pause or records the answer and picks a follow-up call or
 * pause. Run counts desktops down as each one reaches the end time. Once all have finished, the
 * queues are shut down, the workers are joined, and the per-thread figures are gathered.
 */
#include "bench/load_remote.h"

#include "platform/database/value_encoding.h"
#include "protocol/velmora_backend.grpc.pb.h"
#include "protocol/wire_values.h"
#include "remote/remote_session.h"

#include <QFile>
#include <QUuid>

#include <grpcpp/alarm.h>
#include <grpcpp/grpcpp.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace velmora::load {

namespace {

namespace v1 = backend::v1;
using Clock = std::chrono::steady_clock;

// The pause before signing in again after a refused sign-in or a second-factor answer; the token
// stays empty, so the next() after it retries the sign-in.
constexpr std::chrono::milliseconds kSignInAgainAfter { 10000 };

// Reads the whole PEM file of the server's certificate authority, throwing with the file name if
// it cannot be opened, so a bad path stops the run before any desktop is built; runAgainstServers
// reads it once per server.
std::string readAuthority(const BackendServerSettings& server)
{
    QFile file(server.certificateAuthorityFile);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + server.certificateAuthorityFile.toStdString());
    return file.readAll().toStdString();
}

// TLS channel that trusts only the given PEM roots; a receive limit of -1 removes gRPC's cap on
// incoming message size, so large staff pages are not refused by the client.
std::shared_ptr<grpc::Channel> ownChannel(const BackendServerSettings& server, const std::string& authority)
{
    grpc::SslCredentialsOptions tls;
    tls.pem_root_certs = authority;
    grpc::ChannelArguments arguments;
    arguments.SetMaxReceiveMessageSize(-1);
    // Every desktop holds a connection of its own, as separate machines do, instead of
    // sharing one among the channels to the same address: the calls a server lets one
    // connection carry at once are each desktop's own, not shared by all of them.
    arguments.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    return grpc::CreateCustomChannel(server.address.toStdString(), grpc::SslCredentials(tls), arguments);
}

// A short failure code for the figures: the server's error details when it sent any, otherwise a
// name for the expected statuses, and for any other status "grpc-" plus its number, e.g.
// RESOURCE_EXHAUSTED becomes "grpc-8".
std::string codeOf(const grpc::Status& status)
{
    if (!status.error_details().empty())
        return status.error_details();
    switch (status.error_code()) {
    case grpc::ALREADY_EXISTS:
        return "already-exists";
    case grpc::FAILED_PRECONDITION:
        return "failed-precondition";
    case grpc::PERMISSION_DENIED:
        return "permission-denied";
    case grpc::UNAUTHENTICATED:
        return "unauthenticated";
    case grpc::UNAVAILABLE:
        return "unavailable";
    case grpc::DEADLINE_EXCEEDED:
        return "deadline-exceeded";
    case grpc::INVALID_ARGUMENT:
        return "invalid-argument";
    case grpc::ABORTED:
        return "aborted";
    default:
        return "grpc-" + std::to_string(int(status.error_code()));
    }
}

// Elapsed milliseconds on the steady clock, as a fraction, so sub-millisecond calls still count.
double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Writes the two-part path collection/id into a request's path field.
void setPath(google::protobuf::RepeatedPtrField<std::string>& out, const QString& collection, const QString& id)
{
    wire::encodePath({ collection, id }, out);
}

// One simulated desktop. runAgainstServers holds each one through a unique_ptr, so its address
// stays fixed while the vector grows; that address is the tag of its calls and alarms.
struct Desktop {
    Identity identity;
    DesktopPlan plan;
    std::unique_ptr<v1::Accounts::Stub> accounts;
    std::unique_ptr<v1::Documents::Stub> documents;
    // The queue of the one worker thread that handles this desktop; desktops whose index gives the
    // same remainder modulo the thread count share it.
    grpc::CompletionQueue* queue = nullptr;
    // Its thread's figures of the ramp and of the steady load after it.
    Figures* rampFigures = nullptr;
    Figures* steadyFigures = nullptr;
    // The one of the two the call in flight counts in.
    Figures* figures = nullptr;
    // Empty means signed out: next() then starts a sign-in, and freshContext sends the token only
    // when it is set.
    std::string token;
    Acknowledged acknowledged;
    BookingIds bookingIds;
    // Until set, a student's next step is a read of its own document rather than a planned action.
    bool firstLoadDone = false;
    int profileSequence = 0;
    int bookingSequence = 0;
    // Counted into the result's signedIn, once per desktop however often it signed in.
    bool everSignedIn = false;

    // The one call or alarm in flight; the desktop itself is the tag of both.
    bool waitingAlarm = false;
    grpc::Alarm alarm;
    CallKind kind = CallKind::SignIn;
    // Replaced for every call and kept here, together with the readers and response messages
    // below, because each must outlive the asynchronous call that uses it.
    std::unique_ptr<grpc::ClientContext> context;
    grpc::Status status;
    Clock::time_point started;
    // The hostile shape being sent when the call started, so a read is counted under the shape it
    // met.
    int shapeAtStart = -1;
    std::unique_ptr<grpc::ClientAsyncResponseReader<v1::SignInResponse>> signInReader;
    v1::SignInResponse signIn;
    std::unique_ptr<grpc::ClientAsyncResponseReader<v1::GetResponse>> getReader;
    v1::GetResponse get;
    std::unique_ptr<grpc::ClientAsyncResponseReader<v1::CommitResponse>> commitReader;
    v1::CommitResponse commit;
    std::unique_ptr<grpc::ClientAsyncResponseReader<v1::QueryResponse>> queryReader;
    v1::QueryResponse query;
    // The write in flight: what an acknowledgement acknowledges.
    int pendingSequence = 0;
    // The id of the booking in flight, recorded as acknowledged or unsure once it is answered.
    QString pendingBooking;
    // A staff load: where the next page starts, and when the load began.
    std::string lastStudentId;
    Clock::time_point loadStarted;

    Desktop(Identity who, int thinkMs)
        : identity(std::move(who))
        , plan(identity.index, thinkMs)
    {
    }
};

// Holds the state shared by all workers. A desktop is only ever touched by the thread of its own
// queue, so remaining_ is the only state that needs mutex_.
class Run {
public:
    // `steady` splits ramp from steady figures; `end` is when desktops stop; `desktops` is how
    // many calls to finish waitUntilDone waits for.
    Run(const LoadOptions& options, Clock::time_point steady, Clock::time_point end, int deadlineMs, size_t desktops,
        const std::atomic<int>* shape)
        : options_(options)
        , shape_(shape)
        , steady_(steady)
        , end_(end)
        , deadlineMs_(deadlineMs)
        , remaining_(desktops)
    {
    }

    // Called by a worker for every completed tag: an expired pause leads to the desktop's next
    // step, and anything else is an answered call.
    void handle(Desktop& d)
    {
        if (d.waitingAlarm) {
            d.waitingAlarm = false;
            next(d);
            return;
        }
        answered(d);
    }

    // Finishes the desktop instead of pausing when the pause would reach the end. For example,
    // with the end 120 s after start, a 1 s pause at 119.5 s finishes it. The alarm uses the
    // system clock because grpc::Alarm takes a wall-clock deadline.
    void pauseThen(Desktop& d, std::chrono::milliseconds pause)
    {
        const Clock::time_point at = Clock::now() + pause;
        if (at >= end_) {
            finish(d);
            return;
        }
        d.waitingAlarm = true;
        d.alarm.Set(d.queue, std::chrono::system_clock::now() + pause, &d);
    }

    // Blocks the caller until every desktop has called finish.
    void waitUntilDone()
    {
        std::unique_lock lock(mutex_);
        allDone_.wait(lock, [this] { return remaining_ == 0; });
    }

private:
    // Each desktop reaches this exactly once, since both paths that call it return without
    // starting a call or alarm, so the desktop is never handled again; the last one wakes
    // waitUntilDone.
    void finish(Desktop&)
    {
        const std::lock_guard lock(mutex_);
        if (--remaining_ == 0)
            allDone_.notify_all();
    }

    // A ClientContext serves only one call, so each call gets a new one with a deadline of
    // deadlineMs_ from now. The start time, shape and figures are fixed here, so a call started
    // during the ramp counts in the ramp figures even if its answer comes after steady_.
    grpc::ClientContext& freshContext(Desktop& d, CallKind kind)
    {
        d.kind = kind;
        d.context = std::make_unique<grpc::ClientContext>();
        d.context->set_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(deadlineMs_));
        if (!d.token.empty())
            d.context->AddMetadata(std::string(kSessionTokenKey), d.token);
        d.started = Clock::now();
        d.shapeAtStart = shape_ ? shape_->load() : -1;
        d.figures = d.started < steady_ ? d.rampFigures : d.steadyFigures;
        return *d.context;
    }

    // Picks the next call: sign in when there is no token, otherwise a staff member starts a whole
    // load from the first page, and a student reads first and then follows its plan.
    void next(Desktop& d)
    {
        if (Clock::now() >= end_) {
            finish(d);
            return;
        }
        if (d.token.empty())
            return startSignIn(d);
        if (d.identity.staff) {
            d.lastStudentId.clear();
            d.loadStarted = Clock::now();
            return startStaffPage(d);
        }
        if (!d.firstLoadDone)
            return startRead(d);
        startAction(d, d.plan.nextAction());
    }

    // A booking's sequence rises only here, so a retry after ALREADY_EXISTS, which calls
    // startBooking directly, reuses the same sequence under a new id. Only kinds with a student
    // share can reach this from nextAction, so the throw marks a kind given a share without a
    // start.
    void startAction(Desktop& d, CallKind kind)
    {
        switch (kind) {
        case CallKind::StudentRead:
            return startRead(d);
        case CallKind::StudentWrite:
            // Sequence numbers of profile changes start at 1; 0 is the first stored document.
            return startWrite(d, profileChange(d.identity, ++d.profileSequence), true);
        case CallKind::Booking:
            ++d.bookingSequence;
            return startBooking(d);
        // An upload is started here once the Files service exists.
        case CallKind::SignIn:
        case CallKind::StaffPage:
        case CallKind::StaffLoad:
        case CallKind::Notify:
            break;
        }
        throw std::logic_error("not a student action");
    }

    // Every desktop signs in with the shared load password; the answer lands in signIn and status,
    // tagged with the desktop.
    void startSignIn(Desktop& d)
    {
        grpc::ClientContext& context = freshContext(d, CallKind::SignIn);
        v1::SignInRequest request;
        request.set_email(d.identity.email.toStdString());
        request.set_password(kPassword);
        d.signInReader = d.accounts->PrepareAsyncSignIn(&context, request, d.queue);
        d.signInReader->StartCall();
        d.signInReader->Finish(&d.signIn, &d.status, &d);
    }

    // Reads students/<the desktop's email>, the student's own document.
    void startRead(Desktop& d)
    {
        grpc::ClientContext& context = freshContext(d, CallKind::StudentRead);
        v1::GetRequest request;
        setPath(*request.mutable_document(), QStringLiteral("students"), d.identity.email);
        d.getReader = d.documents->PrepareAsyncGet(&context, request, d.queue);
        d.getReader->StartCall();
        d.getReader->Finish(&d.get, &d.status, &d);
    }

    // A profile change is a merge of the stored student, as the desktop's save sends
    // it; the first write stores the whole document of a first sign-in.
    void startWrite(Desktop& d, const ValueMap& data, bool storedBefore)
    {
        grpc::ClientContext& context = freshContext(d, CallKind::StudentWrite);
        v1::CommitRequest request;
        v1::Write* write = request.add_writes();
        // A merge changes only the fields sent, leaving the rest of the stored student as it was.
        write->set_kind(v1::Write::MERGE);
        setPath(*write->mutable_document(), QStringLiteral("students"), d.identity.email);
        wire::encodeMap(data, *write->mutable_data());
        // With EXISTS, a profile change fails rather than creating a partial student when the
        // document is missing; the first write is sent without it.
        if (storedBefore)
            write->mutable_precondition()->set_kind(v1::Precondition::EXISTS);
        // Taken from the phone field: 0 for the first document and n for the n-th profile change.
        d.pendingSequence = profileSequenceOf(data);
        d.commitReader = d.documents->PrepareAsyncCommit(&context, request, d.queue);
        d.commitReader->StartCall();
        d.commitReader->Finish(&d.commit, &d.status, &d);
    }

    // Each attempt takes a new id from BookingIds. CREATE makes the server refuse an id that is
    // already taken, which answered turns into a retry.
    void startBooking(Desktop& d)
    {
        grpc::ClientContext& context = freshContext(d, CallKind::Booking);
        d.pendingBooking = d.bookingIds.next();
        v1::CommitRequest request;
        v1::Write* write = request.add_writes();
        write->set_kind(v1::Write::CREATE);
        setPath(*write->mutable_document(), QStringLiteral("consultations"), d.pendingBooking);
        wire::encodeMap(booking(d.identity, d.bookingSequence), *write->mutable_data());
        d.commitReader = d.documents->PrepareAsyncCommit(&context, request, d.queue);
        d.commitReader->StartCall();
        d.commitReader->Finish(&d.commit, &d.status, &d);
    }

    // The push and the e-mail a booking announces, queued for the student's own
    // address as the desktop queues them.
    void startNotify(Desktop& d)
    {
        grpc::ClientContext& context = freshContext(d, CallKind::Notify);
        v1::CommitRequest request;
        // Both creates go in one commit, each under a new random UUID written as 32 hex digits, so
        // repeated notifications never collide.
        for (const auto& [collection, data] : { std::pair { "outboundPushNotifications", notificationPush(d.identity) },
                 std::pair { "outboundEmails", notificationEmail(d.identity) } }) {
            v1::Write* write = request.add_writes();
            write->set_kind(v1::Write::CREATE);
            setPath(*write->mutable_document(), QString::fromLatin1(collection),
                QUuid::createUuid().toString(QUuid::Id128));
            wire::encodeMap(data, *write->mutable_data());
        }
        d.commitReader = d.documents->PrepareAsyncCommit(&context, request, d.queue);
        d.commitReader->StartCall();
        d.commitReader->Finish(&d.commit, &d.status, &d);
    }

    // One page of at most kStaffPage students, continuing after the last id of the previous page
    // when there is one.
    void startStaffPage(Desktop& d)
    {
        grpc::ClientContext& context = freshContext(d, CallKind::StaffPage);
        v1::QueryRequest request;
        request.add_collection("students");
        request.set_has_limit(true);
        request.set_limit(kStaffPage);
        if (!d.lastStudentId.empty())
            request.mutable_start_after()->set_id(d.lastStudentId);
        d.queryReader = d.documents->PrepareAsyncRunQuery(&context, request, d.queue);
        d.queryReader->StartCall();
        d.queryReader->Finish(&d.query, &d.status, &d);
    }

    // Records the failure under the call's kind, with its short code and the server's message.
    void failed(Desktop& d)
    {
        d.figures->fail(d.kind, codeOf(d.status), d.status.error_message());
    }

    // Every answered call adds its latency under its kind, failed calls included, before its
    // outcome decides the follow-up.
    void answered(Desktop& d)
    {
        const double ms = msSince(d.started);
        d.figures->add(d.kind, ms);
        if (d.kind == CallKind::StudentRead && shape_)
            d.figures->readsByShape[d.shapeAtStart].push_back(ms);
        switch (d.kind) {
        case CallKind::SignIn:
            // A session means success, and the desktop moves straight on. An OK answer without a
            // session is counted as a second-factor refusal. Either kind of refusal waits
            // kSignInAgainAfter before trying again.
            if (d.status.ok() && d.signIn.has_session()) {
                d.token = d.signIn.session().token();
                d.everSignedIn = true;
                return next(d);
            }
            if (d.status.ok())
                d.figures->fail(d.kind, "second-factor", "the account asked for a second factor");
            else
                failed(d);
            // A person reads the message before trying again.
            return pauseThen(d, kSignInAgainAfter);
        // A found document is checked for the desktop's own email and ends the first load. A
        // missing one before the first load leads at once to storing the first document. A missing
        // one later just leads to a pause.
        case CallKind::StudentRead:
            if (!d.status.ok()) {
                failed(d);
            } else if (d.get.document().exists()) {
                const ValueMap data = documents::decodeDocument(
                    d.get.document().data().data(), qsizetype(d.get.document().data().size()));
                if (data.value(QStringLiteral("email")) != Value(d.identity.email))
                    d.figures->fail(d.kind, "wrong-document", "the student read another student's document");
                d.firstLoadDone = true;
            } else if (!d.firstLoadDone) {
                // A first sign-in: the desktop stores the student it starts with.
                return startWrite(d, firstStudentDocument(d.identity), false);
            }
            return pauseThen(d, d.plan.think());
        // A failed write may still have been applied, so its sequence is kept as unsure; if the
        // first document's write fails, firstLoadDone stays false and the next step reads again.
        case CallKind::StudentWrite:
            if (d.status.ok()) {
                d.acknowledged.lastProfileChange = d.pendingSequence;
                ++d.acknowledged.profileChanges;
                d.acknowledged.unsureProfileChange = -1;
                d.firstLoadDone = true;
            } else {
                d.acknowledged.unsureProfileChange = d.pendingSequence;
                failed(d);
            }
            return pauseThen(d, d.plan.think());
        // With deliveries on, an accepted booking leads straight to queuing its notifications,
        // without a pause. An id collision is retried at once and counted as an expected refusal,
        // not a failure. Any other failure leaves the booking unsure.
        case CallKind::Booking:
            if (d.status.ok()) {
                d.acknowledged.bookings.push_back(d.pendingBooking);
                if (options_.deliveries)
                    return startNotify(d);
            } else if (d.status.error_code() == grpc::ALREADY_EXISTS) {
                // Another desktop booked in the same millisecond: tried again under a new id.
                ++d.figures->expectedRefusals[size_t(d.kind)];
                return startBooking(d);
            } else {
                d.acknowledged.unsureBookings.push_back(d.pendingBooking);
                failed(d);
            }
            return pauseThen(d, d.plan.think());
        case CallKind::StaffPage:
            if (!d.status.ok()) {
                failed(d);
                return pauseThen(d, std::chrono::milliseconds(options_.staffThinkMs));
            }
            // A full page means more may follow. With 295 students the pages hold 64, 64, 64, 64
            // and 39, and the short one ends the load. When the count is a multiple of 64, a last
            // empty page ends it.
            if (d.query.documents_size() == kStaffPage) {
                d.lastStudentId = d.query.documents(kStaffPage - 1).id();
                return startStaffPage(d);
            }
            // The whole load, from its first page to its last, is recorded as one staff load.
            d.figures->add(CallKind::StaffLoad, msSince(d.loadStarted));
            return pauseThen(d, std::chrono::milliseconds(options_.staffThinkMs));
        case CallKind::Notify:
            if (!d.status.ok())
                failed(d);
            return pauseThen(d, d.plan.think());
        // StaffLoad is only ever recorded by the staff page above, never started as a call of its
        // own.
        case CallKind::StaffLoad:
            break;
        }
    }

    // Held by reference, so the options must outlive the run.
    const LoadOptions& options_;
    // Null when there is no hostile lane; reads are then not counted by shape.
    const std::atomic<int>* shape_;
    Clock::time_point steady_;
    Clock::time_point end_;
    int deadlineMs_;
    std::mutex mutex_;
    std::condition_variable allDone_;
    // Desktops not yet finished, guarded by mutex_.
    size_t remaining_;
};

} // namespace

// There is at least one thread. A desktop with index i uses queue, ramp figures and steady figures
// number i modulo the thread count, all handled by that queue's worker alone; with 4 threads,
// desktop 6 uses number 2. Each identity's server must index into `servers`.
SideResult runAgainstServers(const LoadOptions& options, const std::vector<Identity>& identities,
    const std::vector<BackendServerSettings>& servers, const std::atomic<int>* shape)
{
    std::vector<std::string> authorities;
    for (const BackendServerSettings& server : servers)
        authorities.push_back(readAuthority(server));
    const size_t threads = size_t(std::max(1, options.threads));
    std::vector<std::unique_ptr<grpc::CompletionQueue>> queues;
    std::vector<Figures> rampFigures(threads);
    std::vector<Figures> figures(threads);
    for (size_t t = 0; t < threads; ++t)
        queues.push_back(std::make_unique<grpc::CompletionQueue>());

    std::vector<std::unique_ptr<Desktop>> desktops;
    for (const Identity& identity : identities) {
        auto d = std::make_unique<Desktop>(identity, options.thinkMs);
        const std::shared_ptr<grpc::Channel> channel
            = ownChannel(servers[size_t(identity.server)], authorities[size_t(identity.server)]);
        d->accounts = v1::Accounts::NewStub(channel);
        d->documents = v1::Documents::NewStub(channel);
        d->queue = queues[size_t(identity.index) % threads].get();
        d->rampFigures = &rampFigures[size_t(identity.index) % threads];
        d->steadyFigures = &figures[size_t(identity.index) % threads];
        desktops.push_back(std::move(d));
    }

    const double cpuBefore = processCpuSeconds();
    const Clock::time_point start = Clock::now();
    const auto ramp = std::chrono::milliseconds(qint64(options.rampSeconds) * 1000);
    // The run lasts the ramp plus the steady seconds.
    const Clock::time_point end = start + ramp + std::chrono::seconds(options.seconds);
    // The first server's call deadline applies to every call, whichever server a desktop talks to.
    Run run(options, start + ramp, end, servers.front().callDeadlineMs, desktops.size(), shape);
    // Staggers the first step of each desktop across the ramp: with a 60 s ramp and 300 desktops,
    // desktop i begins i × 200 ms after start. These alarms are set before the workers run, and
    // the queues hold them until then. With no identities nothing is set, and waitUntilDone
    // returns at once.
    for (size_t i = 0; i < desktops.size(); ++i)
        run.pauseThen(*desktops[i], ramp * qint64(i) / qint64(desktops.size()));

    std::vector<std::thread> workers;
    for (size_t t = 0; t < threads; ++t)
        workers.emplace_back([&run, queue = queues[t].get()] {
            void* tag = nullptr;
            bool ok = false;
            // Next returns false only after Shutdown, once the queue has drained, which ends the
            // worker.
            while (queue->Next(&tag, &ok))
                run.handle(*static_cast<Desktop*>(tag));
        });
    // Time and CPU are measured before the shutdown. Every desktop has finished by then, so no
    // call or alarm is left on the queues.
    run.waitUntilDone();
    SideResult result;
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.rampSeconds = std::chrono::duration<double>(ramp).count();
    result.cpuSeconds = processCpuSeconds() - cpuBefore;
    for (auto& queue : queues)
        queue->Shutdown();
    for (std::thread& worker : workers)
        worker.join();
    // Gathered only after the joins, because each worker writes its own thread's figures until it
    // ends.
    result.gather(rampFigures, figures);
    for (const auto& d : desktops) {
        result.acknowledged.push_back(d->acknowledged);
        result.signedIn += d->everSignedIn;
    }
    return result;
}

} // namespace velmora::load
