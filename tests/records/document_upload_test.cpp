/*
 * Checks the verdict for a file a student uploads. assessDocumentUpload reports whether the file
 * is accepted, any refusal message, the detected document kind, three review fields, and a summary
 * that begins with that kind. Size is judged first, then blocked types, then formats outside the
 * approved list. The kind comes from words in the name, whatever the verdict.
 * documentVisualForName picks an icon and two colours using its own keyword order. For names
 * holding two keywords, that order can give a different answer from the kind rules.
 */
#include "app/records/document_upload.h"
#include "app/records/document_visual.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

const QString kTooLarge = QStringLiteral("This file is too large for the secure student upload flow.");
const QString kBlocked
    = QStringLiteral("This file type is blocked. Please upload a PDF, image, or Word document instead.");
const QString kUnsupported = QStringLiteral("Supported formats are PDF, PNG, JPG, JPEG, DOC, and DOCX.");

TEST(DocumentUpload, SizeLimitIsInclusive)
{
    // 12,582,912 bytes is 12 × 1024 × 1024. A file of exactly that size is accepted, and one byte
    // more is refused.
    const auto atLimit = assessDocumentUpload(QStringLiteral("transcript.pdf"), QByteArray(12'582'912, 'x'));
    EXPECT_TRUE(atLimit.accepted);
    EXPECT_EQ(atLimit.message, QString());
    EXPECT_EQ(atLimit.summary,
        QStringLiteral("Academic transcript detected. Velmora will route it to the right review checklist "
                       "automatically."));

    const auto over = assessDocumentUpload(QStringLiteral("transcript.pdf"), QByteArray(12'582'913, 'x'));
    EXPECT_FALSE(over.accepted);
    EXPECT_EQ(over.message, kTooLarge);
    // A refused file still carries its detected kind and review fields; only the second sentence
    // of the summary changes.
    EXPECT_EQ(over.documentKind, QStringLiteral("Academic transcript"));
    EXPECT_EQ(over.reviewFields,
        QStringList({ QStringLiteral("Institution"), QStringLiteral("Award or qualification"),
            QStringLiteral("Overall grade") }));
    EXPECT_EQ(over.summary,
        QStringLiteral("Academic transcript detected. Files must stay under 12 MB for secure upload review."));

    // Size is checked before the type, and not at all without bytes.
    EXPECT_EQ(assessDocumentUploadOfSize(QStringLiteral("setup.exe"), 20'000'000).message, kTooLarge);
    // When no size is known, through std::nullopt or the overload without bytes, the size check is
    // skipped.
    EXPECT_TRUE(assessDocumentUploadOfSize(QStringLiteral("passport.pdf"), std::nullopt).accepted);
    EXPECT_TRUE(assessDocumentUpload(QStringLiteral("passport.pdf")).accepted);
}

struct UploadCase {
    const char* name;
    const char* fileName;
    bool accepted;
    const char* kind;
    // Points at one of the shared message constants, so the case compares by text.
    const QString* message; // null when accepted
};

class UploadVerdict : public ::testing::TestWithParam<UploadCase> { };

TEST_P(UploadVerdict, Matches)
{
    const UploadCase& c = GetParam();
    // 2 MiB keeps every case under the limit, so only the name decides the verdict.
    const auto result = assessDocumentUpload(QString::fromUtf8(c.fileName), QByteArray(2 * 1024 * 1024, 'x'));
    EXPECT_EQ(result.accepted, c.accepted);
    EXPECT_EQ(result.documentKind, QString::fromUtf8(c.kind));
    EXPECT_EQ(result.message, c.message ? *c.message : QString());
    EXPECT_TRUE(result.summary.startsWith(result.documentKind + QStringLiteral(" detected")));
    // Every kind, whether accepted or refused, has three review fields.
    EXPECT_EQ(result.reviewFields.size(), 3);
}

// The name is trimmed and the extension compared without regard to case. Only the text after the
// last dot counts, so archive.zip.pdf is a PDF. No dot or a trailing dot means an unsupported
// format, not a blocked one. The word case is enough to match the CAS rule.
const UploadCase kUploadCases[] = {
    { "passportInCapitals", "  My_Passport_Scan.PDF ", true, "Passport document", nullptr },
    { "executable", "tool.exe", false, "Application document", &kBlocked },
    { "archiveInCapitals", "documents.ZIP", false, "Application document", &kBlocked },
    { "shellScript", "bank_run.sh", false, "Financial evidence", &kBlocked },
    { "photoFormatNotListed", "IMG_2041.heic", false, "Application document", &kUnsupported },
    { "noDot", "passport", false, "Passport document", &kUnsupported },
    { "endsInDot", "passport.", false, "Passport document", &kUnsupported },
    { "lastPieceCounts", "archive.zip.pdf", true, "Application document", nullptr },
    { "bankStatement", "bank statement.pdf", true, "Financial evidence", nullptr },
    { "casBeforeEnglish", "english_cas_letter.docx", true, "CAS letter", nullptr },
    { "caseCountsAsCas", "my case notes.doc", true, "CAS letter", nullptr },
    { "marksheet", "Marksheet-2024.jpeg", true, "Academic transcript", nullptr },
    { "ielts", "ielts.png", true, "English language evidence", nullptr },
    { "resumeIsGeneric", "resume.docx", true, "Application document", nullptr },
};

INSTANTIATE_TEST_SUITE_P(Cases, UploadVerdict, ::testing::ValuesIn(kUploadCases),
    [](const auto& info) { return std::string(info.param.name); });

// Blocked and unsupported refusals each have their own summary wording after the detected kind.
TEST(DocumentUpload, RefusalSummaries)
{
    EXPECT_EQ(assessDocumentUpload(QStringLiteral("x.exe")).summary,
        QStringLiteral("Application document detected, but executable or archive formats are blocked for "
                       "security."));
    EXPECT_EQ(assessDocumentUpload(QStringLiteral("passport")).summary,
        QStringLiteral("Passport document detected, but this file format is not in the approved secure "
                       "upload list."));
    // The extension is trimmed, lowercased and taken after the last dot, and it is empty when
    // there is no dot.
    EXPECT_EQ(documentExtension(QStringLiteral(" Photo.JPEG ")), QStringLiteral("jpeg"));
    EXPECT_EQ(documentExtension(QStringLiteral("noext")), QString());
}

TEST(DocumentVisual, FollowsItsOwnWordOrder)
{
    const std::pair<const char*, DocumentVisualSpec> cases[] = {
        { "Passport.pdf", { RecordIcon::Badge, 0xFFE7EEF8, 0xFF355C9A } },
        { "Academic record", { RecordIcon::HistoryEdu, 0xFFECE8F5, 0xFF69539C } },
        // The language rule comes before the CAS rule.
        { "english_cas_letter.docx", { RecordIcon::Translate, 0xFFE5F3F1, 0xFF0C6D66 } },
        // The statement rule comes before the bank rule.
        { "bank statement.pdf", { RecordIcon::Article, 0xFFF7EBDD, 0xFFB06B2E } },
        { "Personal Statement", { RecordIcon::Article, 0xFFF7EBDD, 0xFFB06B2E } },
        { "Reference letter", { RecordIcon::MarkEmailRead, 0xFFEFF1E1, 0xFF697D2F } },
        { "CV", { RecordIcon::AssignmentInd, 0xFFF7E6E4, 0xFFA05A4B } },
        { "Proof of funds", { RecordIcon::Wallet, 0xFFEAF1DF, 0xFF647C2C } },
        { "CAS", { RecordIcon::VerifiedUser, 0xFFE7F2EF, 0xFF0C4A4E } },
        { "photo.png", { RecordIcon::File, 0xFFEDEFE9, 0xFF5C6C65 } },
        { "", { RecordIcon::File, 0xFFEDEFE9, 0xFF5C6C65 } },
    };
    // An empty name falls through every rule to the generic file icon, the same as photo.png.
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(documentVisualForName(QString::fromUtf8(name)), expected) << name;
}

} // namespace
} // namespace velmora
