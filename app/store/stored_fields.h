#pragma once

#include "platform/core/value.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

// A stored document as a save needs it: for each field, whether it is stored, whether
// it is a map, and a print of its value that is equal exactly when the values are
// equal (the value's own bytes when short, a 128-bit hash of them otherwise, keyed
// afresh in each run so that no value can be made to match another), and for a map
// the same for each entry. A staff session holds one per student, so once made it
// keeps a few bytes per field where the document itself would keep every list and
// map it holds.
class StoredFields {
public:
    StoredFields() = default;
    explicit StoredFields(const ValueMap& document);
    // The same for the document `document` gives, asked for the first time the fields
    // are: a staff load knows thousands of students stored and saves few of them, so
    // their prints are made when a save first compares, once for this and its copies.
    static StoredFields whenAsked(std::function<ValueMap()> document);

    // The field is stored with this value (type and value alike).
    bool holdsSame(const QString& key, const Value& value) const;
    bool holdsMap(const QString& key) const;
    // The entries of a stored map field that `local` adds or changes, with their local
    // values, and a delete-field for each stored entry `local` no longer holds.
    ValueMap changedEntries(const QString& key, const ValueMap& local) const;

    // The field as now stored: set to value.
    void set(const QString& key, const Value& value);
    // What is stored of the field, and of the given entries of a list or map field, is
    // not known (a write whose answer was lost, or one that must be made whatever this
    // desktop read): a save compares none of them as unchanged. An entry `local` (the
    // record's value of the field) holds counts as not stored, so it is written; one it
    // lacks counts as stored, so it is removed.
    void doubt(const QString& key, const QStringList& entries, const Value& local);

    // A value's print, kept in place: a staff session holds one per field and entry of
    // every student.
    struct Print {
        static constexpr unsigned char kHashed = 0xff;
        static constexpr size_t kHashBytes = 16;
        std::array<char, 24> bytes {};
        // How many of the bytes are the value's own, or kHashed.
        unsigned char size = 0;

        static Print of(const Value& value, std::string& scratch);
        QString toHex() const;
        bool operator==(const Print&) const = default;
    };

private:
    struct Field {
        QString key;
        Print print;
        bool isMap = false;
        // A map field's entries: key and print.
        std::vector<std::pair<QString, Print>> entries;
    };
    struct Pending;
    const Field* find(const QString& key) const;
    static Field fieldOf(const QString& key, const Value& value, std::string& scratch);
    static std::vector<Field> fieldsOf(const ValueMap& document);
    // The fields, made first when they are pending.
    const std::vector<Field>& fields() const;

    mutable std::vector<Field> fields_;
    // Until the fields are asked for: what makes them, shared by the copies.
    mutable std::shared_ptr<Pending> pending_;
};

} // namespace velmora
