#pragma once

#include "app/store/stored_fields.h"

#include "platform/core/value.h"

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace velmora {

// How an entry of a stored list is told from the others: its "id" where it has one,
// a text by itself, anything else by its whole value.
QString listEntryIdentity(const Value& element);

// What a record changed in its document since the document was last read or written:
// each changed field, and within a list or a map each entry it added, changed or
// removed (list entries by their identity, map entries by key).
class DocumentChanges {
public:
    // What `local` changed against `read`, both documents in the same form. A field or
    // entry `read` does not hold counts as added, so against nothing every field and
    // entry is, and none is removed.
    static DocumentChanges between(const StoredFields& read, const ValueMap& local);

    bool isEmpty() const { return fields_.empty(); }
    // The fields the record changed.
    QStringList fieldNames() const
    {
        QStringList names;
        for (const Field& field : fields_)
            names.append(field.key);
        return names;
    }

    // Each changed field with the entries it added, changed or removed (none for a
    // field changed whole).
    std::vector<std::pair<QString, QStringList>> touched() const
    {
        std::vector<std::pair<QString, QStringList>> out;
        for (const Field& field : fields_) {
            QStringList entries;
            for (const auto& [entry, change] : field.entries)
                entries.append(entry);
            out.emplace_back(field.key, std::move(entries));
        }
        return out;
    }

    // `stored` (a document in the same form) with the changes laid over it: what the
    // record changed takes the record's value, what it removed leaves, every other
    // field and entry keeps the stored value. A list entry the record added goes next
    // to its neighbour in the record: first when it led the record's list, last when
    // its neighbours are gone.
    ValueMap appliedTo(ValueMap stored) const;

private:
    enum class Shape { Whole, List, Map };
    struct Field {
        QString key;
        Shape shape = Shape::Whole;
        Value whole;
        // Changed or added entries by identity or key; a delete-field for each removed.
        ValueMap entries;
        // A list's identities in the record's order, where added entries are placed.
        QStringList order;
        // A list's entries the record changed that it read stored: kept only while
        // still stored, so that a change never brings back one deleted elsewhere.
        QStringList changedOnly;
    };
    std::vector<Field> fields_;
};

} // namespace velmora
