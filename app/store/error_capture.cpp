// Capturing failures as application error records.

#include "app/store/velmora_store.h"
#include "app/store/unread_documents.h"

#include "app/records/record_ids.h"
#include "app/records/text_format.h"

#include "platform/core/clock.h"
#include "platform/core/service_error.h"
#include "platform/database/document_database.h"

#include <stdexcept>

namespace velmora {

namespace {

// The in-memory list keeps at most this many of the newest captures.
constexpr int kKeptErrors = 60;
constexpr qsizetype kDetailLimit = 1200;
constexpr qsizetype kStackLimit = 2200;

} // namespace

// Rethrows the error to learn its type. A ServiceError gives "[code] message", another
// std::exception gives its what() text read as UTF-8, and anything else gives a fixed text. A null
// pointer gives empty text.
QString VelmoraStore::errorText(const std::exception_ptr& error)
{
    if (!error)
        return QString();
    try {
        std::rethrow_exception(error);
    } catch (const ServiceError& e) {
        return QStringLiteral("[%1] %2").arg(e.code(), e.message());
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

QCoro::Task<> VelmoraStore::captureAppError(std::exception_ptr error, QString source, QString title,
                                            ErrorCaptureOptions options)
{
    AppErrorRecord record;
    record.actorEmail = sessionEmail();
    record.roleLabel = sessionRoleLabel();
    record.id = QStringLiteral("app-error-%1").arg(records::uniqueTimeMicros());
    record.title = std::move(title);
    record.source = std::move(source);
    record.severity = QStringLiteral("Error");
    record.detail = truncateText(errorText(error), kDetailLimit);
    record.stackTrace = truncateText(options.stackTrace.value_or(QString()), kStackLimit);
    record.occurredAt = Clock::current().now();
    record.context = std::move(options.context);

    // Prepending makes first() the newest capture, which sendLivePushTestAndSync relies on. The
    // resize then drops the oldest captures past the limit.
    appErrors.prepend(record);
    if (appErrors.size() > kKeptErrors)
        appErrors.resize(kKeptErrors);
    notify();

    // The memory record is added in every case. The cloud copy is skipped when the options turn it
    // off, when offline, or when no email is signed in.
    if (!options.writeToCloud || !cloudEnabled || record.actorEmail.isEmpty())
        co_return;
    try {
        co_await database().collection(QStringLiteral("appErrors")).doc(record.id).merge(record.toMap());
    } catch (...) {
        // Recording a failure must never become one; the record stays in memory.
    }
}

QCoro::Task<> reportUnreadDocuments(VelmoraStore& store, UnreadDocuments unread, QString source)
{
    if (unread.isEmpty())
        co_return;
    const QString path = unread.firstPath();
    // The path is split at its last "/": "students/abc" gives collection "students" and document
    // id "abc".
    const qsizetype idStart = path.lastIndexOf(u'/');
    QString detail
        = path + QStringLiteral(" does not read as its record: ") + VelmoraStore::errorText(unread.firstError());
    // For example, three unread documents give the suffix " (2 more left out)".
    if (unread.count() > 1)
        detail += QStringLiteral(" (%1 more left out)").arg(unread.count() - 1);
    ErrorCaptureOptions options;
    options.context.insert(QStringLiteral("collection"), path.left(idStart));
    options.context.insert(QStringLiteral("documentId"), path.mid(idStart + 1));
    options.context.insert(QStringLiteral("unreadDocuments"), QString::number(unread.count()));
    std::exception_ptr error = std::make_exception_ptr(std::runtime_error(detail.toStdString()));
    co_await store.captureAppError(
        std::move(error), std::move(source), QStringLiteral("Stored records left out of a list"), std::move(options));
}

} // namespace velmora
