#pragma once

// The documents the document-database benchmarks write, the same on every side they
// compare.

#include "platform/core/value.h"

#include <QString>

namespace velmora::bench {

inline constexpr int kFields = 30;
// Documents fall into this many groups of the "group" field.
inline constexpr int kQueryGroups = 100;

// A document of 30 fields (text, integers, doubles, flags and timestamps), its group
// and a creation time.
inline ValueMap makeDocument(int i)
{
    ValueMap doc;
    for (int f = 0; f < kFields; ++f) {
        const QString key = QStringLiteral("field%1").arg(f);
        switch (f % 5) {
        case 0: doc.insert(key, QStringLiteral("text value %1 of %2").arg(f).arg(i)); break;
        case 1: doc.insert(key, qint64(i) * 31 + f); break;
        case 2: doc.insert(key, i * 0.25 + f); break;
        case 3: doc.insert(key, (i + f) % 2 == 0); break;
        case 4: doc.insert(key, Timestamp{1700000000000000 + qint64(i) * 1000 + f}); break;
        }
    }
    doc.insert(QStringLiteral("group"), qint64(i % kQueryGroups));
    doc.insert(QStringLiteral("createdAt"), Timestamp{1700000000000000 + qint64(i) * 7919 % 1000003});
    return doc;
}

inline QString idOf(int i)
{
    return QStringLiteral("doc%1").arg(i, 6, 10, QLatin1Char('0'));
}

} // namespace velmora::bench
