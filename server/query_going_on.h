#pragma once

#include "platform/database/value_encoding.h"
#include "server/postgres_document_store.h"

#include <QByteArray>
#include <QSet>
#include <QStringList>

#include <optional>
#include <utility>

namespace velmora::server {

// A query answered in parts, each part read in a transaction of its own: where the next
// part goes on, after the last document the store handed over, with what is left of the
// query's limit.
//
// What a reader gets: every document in the query's order, none twice, each as one of
// the parts' transactions found it. The parts do not share one snapshot: a document
// written while the answer is read shows as it was when its part was read, one that
// moves in the order to a place already answered is not answered again, and one that
// moves past the place read up to is answered there only if it was not answered
// before. The desktop shows a list as one read of it, until its next read, and asks
// nothing across documents of one list.
class QueryGoingOn {
public:
    explicit QueryGoingOn(QueryParts query)
        : rest_(std::move(query))
    {
        for (const QueryOrder& order : rest_.orders)
            ordered_.push_back(order.field);
    }

    // The query the next part reads.
    const QueryParts& rest() const { return rest_; }
    // Whether the answer has all its limit allows.
    bool complete() const { return rest_.limit && *rest_.limit <= 0; }

    // The sink to read the next part into: each document the store hands over is counted
    // and remembered before `found` takes it, unless an earlier part answered it.
    PostgresDocumentStore::DocumentSink into(const PostgresDocumentStore::DocumentSink& found)
    {
        return [this, found](StoredDocument&& document) {
            // Ordered by id, a document's place never moves, and no part finds one again.
            if (!ordered_.isEmpty()) {
                if (answered_.contains(document.id))
                    return;
                answered_.insert(document.id);
            }
            ++handed_;
            // Shares the bytes the document holds, which `found` may move on.
            last_ = document;
            found(std::move(document));
        };
    }

    // The part read has stopped after the last document handed over: the next starts
    // after it.
    void stoppedAfterLast()
    {
        if (!last_)
            return;
        rest_.startAfter.emplace(QString::fromUtf8(last_->id),
            ordered_.isEmpty() ? ValueMap {} : documents::decodeFields(last_->data.constData(), last_->data.size(), ordered_));
        if (rest_.limit)
            *rest_.limit -= handed_;
        handed_ = 0;
        last_.reset();
    }

private:
    QueryParts rest_;
    QStringList ordered_;
    QSet<QByteArray> answered_;
    qint64 handed_ = 0;
    std::optional<StoredDocument> last_;
};

} // namespace velmora::server
