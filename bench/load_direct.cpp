/*
 * Replays the desktops' workload straight against PostgreSQL, each write done as one locking
 * transaction, as a baseline beside the runs through the servers. One worker thread per connection
 * shares a Run whose queue orders desktops by when their pause ends: a worker takes the earliest
 * due, runs one action through step, adds its time to the ramp or steady figures, and requeues the
 * desktop after its think pause unless that lands past the end. runAgainstPostgres staggers the
 * first actions over the ramp, joins the workers and gathers figures and acknowledgements.
 */
#include "bench/load_direct.h"

#include "bench/direct_postgres.h"

#include "platform/database/document_writes.h"
#include "platform/database/value_encoding.h"

#include <QDateTime>

#include <libpq-fe.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <queue>
#include <thread>

namespace velmora::load {

namespace {

using Clock = std::chrono::steady_clock;

// The ramp here is the smaller of this and the configured ramp.
constexpr int kDirectRampSeconds = 5;

using Connection = bench::DirectConnection;
using Refused = bench::DirectSqlError;

// Takes ownership of the result and clears it; returns the first row's first column, or nothing
// when no row came back.
std::optional<QByteArray> storedDocument(PGresult* result)
{
    std::optional<QByteArray> stored;
    if (PQntuples(result) > 0)
        stored = QByteArray(PQgetvalue(result, 0, 0), PQgetlength(result, 0, 0));
    PQclear(result);
    return stored;
}

// A write as the server commits it: one transaction that takes the collection's lock
// shared, reads which fields it indexes and the stored document for update, and writes
// the new document. A merge needs the document stored; a create needs it absent.
void commitWrite(Connection& sql, const QByteArray& parent, const QString& id, const ValueMap& data, bool create)
{
    const Timestamp now = Timestamp::fromDateTime(QDateTime::currentDateTimeUtc());
    sql.exec("BEGIN");
    try {
        // A transaction-scoped shared advisory lock keyed by the collection name's hash: writers
        // to one collection do not block each other, only an exclusive holder of the same key
        // would, and the lock ends with the transaction.
        sql.exec("SELECT pg_advisory_xact_lock_shared(hashtext($1))", { parent });
        sql.exec("SELECT field FROM indexed_fields WHERE parent = $1", { parent });
        // FOR UPDATE locks the stored row until commit, so two merges of one document run one
        // after the other.
        const std::optional<QByteArray> stored = storedDocument(
            sql.run("SELECT data FROM documents WHERE parent = $1 AND id = $2 FOR UPDATE", { parent, id.toUtf8() }));
        // Refused with 23505, the code a duplicate key gives, so the booking loop in step tries
        // another id.
        if (create && stored)
            throw Refused("23505", "already exists");
        const ValueMap written = create
            ? documents::resolvedForSet(data, now)
            : documents::merged(stored ? std::optional(documents::decodeDocument(stored->constData(), stored->size()))
                                       : std::nullopt,
                  data, now);
        // With a stored document the row is replaced; without one a plain insert runs, so a row
        // another transaction inserted meanwhile makes it fail with a duplicate key. Only the
        // third parameter, the encoded document, goes as binary.
        sql.exec(stored ? "INSERT INTO documents (parent, id, data) VALUES ($1, $2, $3) "
                          "ON CONFLICT (parent, id) DO UPDATE SET data = EXCLUDED.data"
                        : "INSERT INTO documents (parent, id, data) VALUES ($1, $2, $3)",
            { parent, id.toUtf8(), documents::encodeDocument(written) }, { 0, 0, 1 });
        sql.exec("COMMIT");
    } catch (...) {
        // Any failure rolls back, ignores a refused rollback and rethrows the original error.
        try {
            sql.exec("ROLLBACK");
        } catch (const Refused&) {
        }
        throw;
    }
}

// Each desktop is either in the queue or in one worker's hands, never both, so only one worker at
// a time touches its fields.
struct Desktop {
    Identity identity;
    DesktopPlan plan;
    Acknowledged acknowledged;
    BookingIds bookingIds;
    // Until set, the next action is a read of the student's own document instead of the plan's
    // choice.
    bool firstLoadDone = false;
    int profileSequence = 0;
    int bookingSequence = 0;

    Desktop(Identity who, int thinkMs)
        : identity(std::move(who))
        , plan(identity.index, thinkMs)
    {
    }
};

struct Due {
    Clock::time_point at;
    Desktop* desktop;
    bool operator>(const Due& other) const { return at > other.at; }
};

class Run {
public:
    Run(const LoadOptions& options, Clock::time_point steady, Clock::time_point end)
        : options_(options)
        , steady_(steady)
        , end_(end)
    {
    }

    void schedule(Desktop& d, Clock::time_point at)
    {
        const std::lock_guard lock(mutex_);
        if (at < end_)
            due_.push({ at, &d });
        ready_.notify_all();
    }

    // One connection's worker: takes the desktop whose pause ends first, runs its next
    // action, and schedules the one after.
    void work(Connection& sql, Figures& rampFigures, Figures& steadyFigures)
    {
        for (;;) {
            Due next;
            {
                std::unique_lock lock(mutex_);
                for (;;) {
                    if (due_.empty()) {
                        // Done once no desktop is left to come back.
                        if (running_ == 0)
                            return;
                        // With the queue empty but a desktop still running, that desktop may
                        // return, so the worker waits for its notify.
                        ready_.wait(lock);
                        continue;
                    }
                    const Clock::time_point at = due_.top().at;
                    if (at <= Clock::now())
                        break;
                    ready_.wait_until(lock, at);
                }
                next = due_.top();
                due_.pop();
                // Counted under the lock before it is released, so no other worker sees an empty
                // queue with running_ at zero while this desktop is out.
                ++running_;
            }
            // Each worker owns its pair of figures, so adding to them needs no lock; the call
            // counts as ramp if it was due before the steady phase began.
            Figures& figures = next.at < steady_ ? rampFigures : steadyFigures;
            const std::chrono::milliseconds pause = step(sql, figures, *next.desktop, next.at);
            {
                const std::lock_guard lock(mutex_);
                --running_;
                // The next due time counts the pause from when the call finished, not from when it
                // was due.
                const Clock::time_point at = Clock::now() + pause;
                if (at < end_)
                    due_.push({ at, next.desktop });
                ready_.notify_all();
            }
        }
    }

private:
    // Runs one call of the desktop, timed from when its pause ended (the wait for a free
    // connection counts, as a call to a server waits for one of its pool); returns the
    // pause before its next action.
    std::chrono::milliseconds step(Connection& sql, Figures& figures, Desktop& d, Clock::time_point due)
    {
        // Times from due and records a refused call too; a booking refused with 23505 counts as an
        // expected refusal and returns false, while any other refusal is recorded as a failure and
        // rethrown, ending the action.
        const auto timed = [&](CallKind kind, const auto& call) {
            try {
                call();
                figures.add(kind, std::chrono::duration<double, std::milli>(Clock::now() - due).count());
                return true;
            } catch (const Refused& refused) {
                figures.add(kind, std::chrono::duration<double, std::milli>(Clock::now() - due).count());
                if (kind == CallKind::Booking && refused.state == "23505") {
                    ++figures.expectedRefusals[size_t(kind)];
                    return false;
                }
                figures.fail(kind, "sqlstate-" + refused.state, refused.what());
                throw;
            }
        };
        try {
            if (d.identity.staff) {
                const Clock::time_point loadStarted = due;
                QByteArray after;
                // Pages the students collection by id after the last one seen and stops on a short
                // page: with 1,000 rows and pages of 500 it reads 500, 500 and then 0.
                for (;;) {
                    int rows = 0;
                    timed(CallKind::StaffPage, [&] {
                        PGresult* page = sql.run(
                            "SELECT id, data FROM documents WHERE parent = $1 AND id > $2 ORDER BY id LIMIT $3",
                            { kDirectStudents, after, QByteArray::number(kStaffPage) });
                        rows = PQntuples(page);
                        if (rows > 0)
                            after = QByteArray(PQgetvalue(page, rows - 1, 0), PQgetlength(page, rows - 1, 0));
                        PQclear(page);
                    });
                    if (rows < kStaffPage)
                        break;
                    due = Clock::now();
                }
                figures.add(CallKind::StaffLoad, std::chrono::duration<double, std::milli>(Clock::now() - loadStarted).count());
                return std::chrono::milliseconds(options_.staffThinkMs);
            }
            const CallKind kind = d.firstLoadDone ? d.plan.nextAction() : CallKind::StudentRead;
            switch (kind) {
            case CallKind::StudentRead: {
                std::optional<QByteArray> stored;
                timed(kind, [&] {
                    stored = storedDocument(sql.run("SELECT data FROM documents WHERE parent = $1 AND id = $2",
                        { kDirectStudents, d.identity.email.toUtf8() }));
                });
                if (stored) {
                    const ValueMap data = documents::decodeDocument(stored->constData(), stored->size());
                    if (data.value(QStringLiteral("email")) != Value(d.identity.email))
                        figures.fail(kind, "wrong-document", "the student read another student's document");
                    d.firstLoadDone = true;
                } else if (!d.firstLoadDone) {
                    // On a first load with no document yet, the desktop writes its first one,
                    // timed from now on its own.
                    due = Clock::now();
                    write(sql, d, timed, firstStudentDocument(d.identity));
                }
                break;
            }
            case CallKind::StudentWrite:
                write(sql, d, timed, profileChange(d.identity, ++d.profileSequence));
                break;
            case CallKind::Booking: {
                // One booking number per booking however many ids it takes; a duplicate id is
                // replaced and the retry timed from now.
                ++d.bookingSequence;
                for (;;) {
                    const QString id = d.bookingIds.next();
                    try {
                        if (timed(kind, [&] {
                                commitWrite(sql, kDirectConsultations, id, booking(d.identity, d.bookingSequence), true);
                            })) {
                            d.acknowledged.bookings.push_back(id);
                            break;
                        }
                    } catch (const Refused&) {
                        // After any other refusal it is unknown whether the booking was stored, so
                        // its id goes to the unsure list.
                        d.acknowledged.unsureBookings.push_back(id);
                        throw;
                    }
                    due = Clock::now();
                }
                break;
            }
            // An upload's statement runs here once the Files service exists.
            case CallKind::SignIn:
            case CallKind::StaffPage:
            case CallKind::StaffLoad:
            case CallKind::Notify:
                break;
            }
        } catch (const Refused&) {
        }
        // A refusal that left the switch was already recorded by timed; either way the desktop
        // carries on after the plan's pause.
        return d.plan.think();
    }

    template <typename Timed>
    static void write(Connection& sql, Desktop& d, const Timed& timed, const ValueMap& data)
    {
        // A refused write leaves the sequence as unsure, since its commit may or may not have
        // landed; a success makes it the last acknowledged and clears the unsure mark.
        const int sequence = profileSequenceOf(data);
        try {
            timed(CallKind::StudentWrite,
                [&] { commitWrite(sql, kDirectStudents, d.identity.email, data, false); });
        } catch (const Refused&) {
            d.acknowledged.unsureProfileChange = sequence;
            throw;
        }
        d.acknowledged.lastProfileChange = sequence;
        ++d.acknowledged.profileChanges;
        d.acknowledged.unsureProfileChange = -1;
        d.firstLoadDone = true;
    }

    const LoadOptions& options_;
    Clock::time_point steady_;
    Clock::time_point end_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::priority_queue<Due, std::vector<Due>, std::greater<>> due_;
    int running_ = 0;
};

} // namespace

SideResult runAgainstPostgres(const LoadOptions& options, const std::vector<Identity>& identities, const QString& conninfo)
{
    // Held by pointer so each Desktop keeps its address while the queue points at it.
    std::vector<std::unique_ptr<Desktop>> desktops;
    for (const Identity& identity : identities)
        desktops.push_back(std::make_unique<Desktop>(identity, options.thinkMs));
    std::vector<std::unique_ptr<Connection>> connections;
    for (int i = 0; i < options.directConnections; ++i)
        connections.push_back(std::make_unique<Connection>(conninfo));
    std::vector<Figures> rampFigures(connections.size());
    std::vector<Figures> figures(connections.size());

    const double cpuBefore = processCpuSeconds();
    const Clock::time_point start = Clock::now();
    // No desktop signs in, so they arrive over a short ramp; each then makes the same
    // actions after the same pauses as against the servers.
    const auto ramp = std::chrono::milliseconds(qint64(std::min(options.rampSeconds, kDirectRampSeconds)) * 1000);
    Run run(options, start + ramp, start + ramp + std::chrono::seconds(options.seconds));
    // Desktop i starts at i/n of the ramp: with a 5 s ramp and 100 desktops, desktop 50 starts at
    // 2.5 s.
    for (size_t i = 0; i < desktops.size(); ++i)
        run.schedule(*desktops[i], start + ramp * qint64(i) / qint64(desktops.size()));
    std::vector<std::thread> workers;
    for (size_t c = 0; c < connections.size(); ++c)
        workers.emplace_back([&, c] { run.work(*connections[c], rampFigures[c], figures[c]); });
    // Workers end once the queue is empty and no desktop is out, that is once every desktop's next
    // turn falls past the end.
    for (std::thread& worker : workers)
        worker.join();

    SideResult result;
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.rampSeconds = std::chrono::duration<double>(ramp).count();
    result.cpuSeconds = processCpuSeconds() - cpuBefore;
    result.gather(rampFigures, figures);
    // Acknowledgements follow the identities' order, as checkWrites pairs them with the desktops
    // by index.
    for (const auto& d : desktops)
        result.acknowledged.push_back(d->acknowledged);
    return result;
}

} // namespace velmora::load
