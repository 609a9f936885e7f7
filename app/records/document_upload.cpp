/*
 * Works out an uploaded file's document kind from words in its name, then rules on the file by
 * size, blocked extension and accepted extension, in that order. detectDocumentKind takes the
 * first matching row of a fixed table or the catch-all kind. verdict builds every result from that
 * kind. assessDocumentUpload only turns optional bytes into an optional size.
 */
#include "app/records/document_upload.h"

#include "app/records/text_format.h"

#include <algorithm>
#include <array>

namespace velmora {

namespace {

// One row of the kind table: up to three name words, the label, and the three review fields that
// every verdict for this kind carries.
struct KindRule {
    std::array<const char*, 3> words; // unused slots are null
    const char* label;
    std::array<const char*, 3> reviewFields;
};

// Tested in this order; the first rule with a word in the name wins.
const KindRule kKindRules[] = {
    { { "passport" }, "Passport document", { "Passport holder name", "Passport number", "Expiry date" } },
    { { "transcript", "academic", "marksheet" }, "Academic transcript",
        { "Institution", "Award or qualification", "Overall grade" } },
    { { "cas" }, "CAS letter", { "CAS number", "Sponsor name", "Course start date" } },
    { { "english", "ielts", "pte" }, "English language evidence", { "Test provider", "Overall score", "Test date" } },
    { { "finance", "bank", "statement" }, "Financial evidence",
        { "Bank name", "Statement date", "Available balance" } },
};
// Chosen when no rule's word occurs in the name; its word array is all null, so it never matches
// on its own.
const KindRule kOtherKind
    = { {}, "Application document", { "Document type", "Owner or issuer", "Date visible on file" } };

const char* const kBlockedExtensions[]
    = { "apk", "app", "bat", "cmd", "com", "dmg", "exe", "jar", "js", "msi", "pkg", "ps1", "rar", "scr", "sh", "zip" };
const char* const kAcceptedExtensions[] = { "pdf", "png", "jpg", "jpeg", "doc", "docx" };

// Exact, case-sensitive comparison; documentExtension has already lower-cased the name, so
// "Scan.PDF" arrives as "pdf".
template <std::size_t N> bool listed(const char* const (&list)[N], const QString& extension)
{
    return std::any_of(
        std::begin(list), std::end(list), [&](const char* item) { return extension == QLatin1String(item); });
}

DocumentUploadAssessment verdict(const DocumentKind& kind, bool accepted, const char* summaryTail, const char* message)
{
    // The summary is the label plus the tail, as in "Passport document detected. Files must stay
    // under 12 MB...".
    return { accepted, kind.label + QLatin1String(summaryTail), kind.label, kind.reviewFields,
        QString::fromUtf8(message) };
}

} // namespace

DocumentKind detectDocumentKind(const QString& fileName)
{
    const QString name = records::trimText(fileName).toLower();
    const KindRule* match = &kOtherKind;
    for (const KindRule& rule : kKindRules) {
        // Null slots are skipped. Matching is by substring, so "bank_statement.pdf" reaches the
        // finance rule and "showcase.pdf" stops at the "cas" rule.
        if (std::any_of(rule.words.begin(), rule.words.end(),
                [&](const char* word) { return word && name.contains(QLatin1String(word)); })) {
            match = &rule;
            break;
        }
    }
    DocumentKind kind { QString::fromUtf8(match->label), {} };
    for (const char* field : match->reviewFields)
        kind.reviewFields.append(QString::fromUtf8(field));
    return kind;
}

QString documentExtension(const QString& fileName)
{
    const QString name = records::trimText(fileName).toLower();
    // Only the final suffix counts: "scan.pdf.exe" gives "exe", and "notes." gives an empty
    // extension.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1);
}

DocumentUploadAssessment assessDocumentUploadOfSize(const QString& fileName, std::optional<qint64> byteCount)
{
    const QString extension = documentExtension(fileName);
    const DocumentKind kind = detectDocumentKind(fileName);
    // Size is tested first, so an oversized pdf is refused as too large even though its type is
    // accepted; 12582912 bytes still passes.
    if (byteCount && *byteCount > kMaxDocumentUploadBytes)
        return verdict(kind, false, " detected. Files must stay under 12 MB for secure upload review.",
            "This file is too large for the secure student upload flow.");
    if (listed(kBlockedExtensions, extension))
        return verdict(kind, false, " detected, but executable or archive formats are blocked for security.",
            "This file type is blocked. Please upload a PDF, image, or Word document instead.");
    if (listed(kAcceptedExtensions, extension))
        return verdict(kind, true, " detected. Velmora will route it to the right review checklist automatically.", "");
    // Any extension that is neither blocked nor accepted ends here, an empty one included.
    return verdict(kind, false, " detected, but this file format is not in the approved secure upload list.",
        "Supported formats are PDF, PNG, JPG, JPEG, DOC, and DOCX.");
}

DocumentUploadAssessment assessDocumentUpload(const QString& fileName, const std::optional<QByteArray>& bytes)
{
    // Only the byte count is used; the content is never inspected.
    return assessDocumentUploadOfSize(fileName, bytes ? std::optional<qint64>(bytes->size()) : std::nullopt);
}

} // namespace velmora
