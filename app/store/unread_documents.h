#pragma once

// Reading stored documents into records one row at a time. A document whose reader
// refuses it (stored by an earlier build, damaged, or written by a client that was not
// ours) costs its own row only: the load shows the rest and reports what it skipped
// once, through the store's error capture.

#include "app/store/velmora_store.h"

#include "platform/database/document_database.h"

#include <QList>
#include <QString>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace velmora {

class UnreadDocuments {
public:
    // The record `read` makes of the document, or nothing when its reader refuses it.
    template <typename Read>
    auto tryRead(const DocumentSnapshot& doc, Read&& read)
        -> std::optional<std::decay_t<std::invoke_result_t<Read&, const DocumentSnapshot&>>>
    {
        try {
            return read(doc);
        } catch (const std::exception&) {
            note(doc, std::current_exception());
            return std::nullopt;
        }
    }

    // Counts a document that was not read; the first one is the one reported.
    void note(const DocumentSnapshot& doc, std::exception_ptr error)
    {
        if (count_++ == 0) {
            firstPath_ = doc.path;
            firstError_ = std::move(error);
        }
    }

    // What another part of the same load skipped.
    void add(const UnreadDocuments& other)
    {
        if (other.isEmpty())
            return;
        if (isEmpty()) {
            firstPath_ = other.firstPath_;
            firstError_ = other.firstError_;
        }
        count_ += other.count_;
    }

    bool isEmpty() const { return count_ == 0; }
    int count() const { return count_; }
    const QString& firstPath() const { return firstPath_; }
    const std::exception_ptr& firstError() const { return firstError_; }

private:
    QString firstPath_;
    std::exception_ptr firstError_;
    int count_ = 0;
};

// Records the documents a load left out as one captured error of the store that names
// the first of them and says how many there were: a load reports once however many it
// skipped. Nothing when it skipped none. Never fails.
QCoro::Task<> reportUnreadDocuments(VelmoraStore& store, UnreadDocuments unread, QString source);

// Appends one record per readable document, in result order.
template <typename Record, typename Read>
void appendReadable(QList<Record>& list, const QuerySnapshot& result, Read&& read, UnreadDocuments& unread)
{
    for (const DocumentSnapshot& doc : result)
        if (std::optional<Record> record = unread.tryRead(doc, read))
            list.append(std::move(*record));
}

// The records of the readable documents, in result order.
template <typename Record, typename Read>
QList<Record> readEachReadable(const QuerySnapshot& result, Read&& read, UnreadDocuments& unread)
{
    QList<Record> out;
    out.reserve(result.size());
    appendReadable(out, result, read, unread);
    return out;
}

template <typename Record> Record readWithId(const DocumentSnapshot& doc)
{
    return Record::fromMap(doc.id, doc.data);
}

template <typename Record> Record readData(const DocumentSnapshot& doc)
{
    return Record::fromMap(doc.data);
}

} // namespace velmora
