/*
 * Tells failed writes apart by their exception type and service error code, and builds on that
 * writes that hold up when another desktop writes at the same moment. retryWhenChanged reruns a
 * read-then-write while its precondition fails; createUnderClockId moves a new document to a fresh
 * id while its id is taken. requireStudentStored adds a precondition on the student's record to a
 * batch, and commitAboutStudent turns a failed commit into StudentGoneError when that record is
 * gone. clockIdOfForm supplies the id generator for ids of the clock form.
 */
#include "app/store/concurrent_writes.h"

#include "app/records/record_ids.h"
#include "app/records/user_role.h"

#include "platform/core/service_error.h"

#include <stdexcept>

namespace velmora {

namespace {

// The error is rethrown only to inspect its type; anything other than a ServiceError never matches
// a code.
bool failedWith(const std::exception_ptr& error, QLatin1String code)
{
    try {
        std::rethrow_exception(error);
    } catch (const ServiceError& serviceError) {
        return serviceError.code() == code;
    } catch (...) {
        return false;
    }
}

} // namespace

bool studentGone(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const StudentGoneError&) {
        return true;
    } catch (...) {
        return false;
    }
}

bool writeRefused(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ServiceError& serviceError) {
        // Only unavailable and deadline-exceeded leave it unknown whether the write was made;
        // every other code, and any exception that is not a ServiceError, counts as refused.
        return serviceError.code() != QLatin1String("unavailable")
            && serviceError.code() != QLatin1String("deadline-exceeded");
    } catch (...) {
        return true;
    }
}

bool changedMeanwhile(const std::exception_ptr& error)
{
    return failedWith(error, QLatin1String("failed-precondition"));
}

namespace {

// What a person reads when their write lost the race to another desktop's on every
// attempt, in place of the database's words about a document and a batch.
const char* const kChangedElsewhere
    = "Someone else changed this record at the same moment, so your change was not saved. Please try again.";

} // namespace

QCoro::Task<> retryWhenChanged(std::function<QCoro::Task<>()> attempt)
{
    // Failures other than a failed precondition are rethrown at once. Once
    // kConcurrentWriteAttempts attempts (5) have all lost, the fifth throws a ServiceError with
    // the same code and a readable message.
    for (int tried = 1;; ++tried) {
        std::exception_ptr error;
        try {
            co_await attempt();
            co_return;
        } catch (...) {
            error = std::current_exception();
        }
        if (!changedMeanwhile(error))
            std::rethrow_exception(error);
        // The same code, for whatever tells failures apart.
        if (tried >= kConcurrentWriteAttempts)
            throw ServiceError(QStringLiteral("failed-precondition"), QLatin1String(kChangedElsewhere));
    }
}

namespace {

DocumentReference studentDocument(DocumentDatabase& db, const QString& email)
{
    // Student documents are keyed by the normalised address, so differently written forms of one
    // address reach the same document.
    return db.collection(QStringLiteral("students")).doc(normalisedEmail(email));
}

} // namespace

void requireStudentStored(DocumentDatabase& db, WriteBatch& batch, const QString& email)
{
    // An empty merge changes nothing; it carries the condition into the batch.
    batch.merge(studentDocument(db, email), ValueMap(), Precondition::exists());
}

QCoro::Task<> commitAboutStudent(DocumentDatabase& db, WriteBatch batch, QString email)
{
    std::exception_ptr error;
    try {
        co_await batch.commit();
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    // A failed precondition does not say which document failed it: the student is
    // read to tell a deletion from another desktop's change of the record itself.
    if (!email.isEmpty() && changedMeanwhile(error)) {
        // If this read itself fails, its error propagates in place of the batch's.
        const DocumentSnapshot student = co_await studentDocument(db, email).get();
        if (!student.exists)
            throw StudentGoneError();
    }
    // The student still exists, so the batch's own failure is rethrown.
    std::rethrow_exception(error);
}

QCoro::Task<QString> createUnderClockId(CollectionReference collection, QString id,
    std::function<QString()> nextId, std::function<ValueMap(const QString& id)> document, QString studentEmail)
{
    // Only already-exists leads to another try, under nextId(), up to kConcurrentWriteAttempts
    // attempts; any other failure, including StudentGoneError, is rethrown at once.
    for (int tried = 1;; ++tried) {
        std::exception_ptr error;
        try {
            const DocumentReference target = collection.doc(id);
            // The map is rebuilt from the current id on each try, so the stored document always
            // carries the id it is stored under.
            ValueMap data = document(id);
            if (studentEmail.isEmpty()) {
                co_await target.create(std::move(data));
            } else {
                DocumentDatabase& db = *collection.database();
                WriteBatch batch = db.batch();
                batch.create(target, std::move(data));
                requireStudentStored(db, batch, studentEmail);
                co_await commitAboutStudent(db, std::move(batch), studentEmail);
            }
            co_return id;
        } catch (...) {
            error = std::current_exception();
        }
        if (tried >= kConcurrentWriteAttempts || !failedWith(error, QLatin1String("already-exists")))
            std::rethrow_exception(error);
        id = nextId();
    }
}

std::optional<std::function<QString()>> clockIdOfForm(const QString& id, const QString& prefix)
{
    // The digits after the prefix are scanned. For prefix "task-", "task-123-a" yields a generator
    // that makes "task-" with new milliseconds and "-a"; "task-abc" (no digits) and "task-12x" (a
    // character other than "-" after the digits) yield none.
    if (!id.startsWith(prefix))
        return std::nullopt;
    const qsizetype digits = prefix.size();
    qsizetype end = digits;
    while (end < id.size() && id.at(end).isDigit())
        ++end;
    if (end == digits || (end < id.size() && id.at(end) != u'-'))
        return std::nullopt;
    // The suffix is kept from the original id, and "task-123" keeps an empty suffix.
    return [prefix, suffix = id.mid(end)] { return prefix + QString::number(records::uniqueTimeMillis()) + suffix; };
}

} // namespace velmora
