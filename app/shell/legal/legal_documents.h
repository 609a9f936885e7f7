#pragma once

#include <QList>
#include <QString>

namespace velmora {

// The four built-in legal documents, in this order.
enum class LegalDocumentKind { privacy, terms, disclaimer, takedown };

// "LegalDocumentKind." followed by the value's name.
QString toString(LegalDocumentKind kind);

// One section of a legal document.
struct LegalSection {
    QString heading;
    QString body;
};

// A legal document with the public contact address filled in.
struct LegalDocument {
    LegalDocumentKind kind;
    QString title;    // app bar and hero
    QString summary;  // hero subtitle
    QList<LegalSection> sections;
};

LegalDocument legalDocument(LegalDocumentKind kind, const QString& contactEmail);

// The same on every document.
inline const QString kLegalLastUpdated = QStringLiteral("29 Mar 2026");
inline const QString kLegalScope = QStringLiteral("UK-first");

} // namespace velmora
