/*
 * Chooses an icon and a colour pair for a document name. It scans an ordered word table and
 * returns the visual of the first rule with a word in the trimmed, lower-cased name, or a plain
 * file look.
 */
#include "app/records/document_visual.h"

#include "app/records/text_format.h"

#include <algorithm>
#include <array>

namespace velmora {

namespace {

struct VisualRule {
    std::array<const char*, 4> words; // unused slots are null
    DocumentVisualSpec visual;
};

// Tested in this order; the first rule with a word in the name wins.
const VisualRule kVisualRules[] = {
    { { "passport" }, { RecordIcon::Badge, 0xFFE7EEF8, 0xFF355C9A } },
    { { "transcript", "academic" }, { RecordIcon::HistoryEdu, 0xFFECE8F5, 0xFF69539C } },
    { { "english", "ielts", "pte", "language" }, { RecordIcon::Translate, 0xFFE5F3F1, 0xFF0C6D66 } },
    { { "statement of purpose", "personal statement", "statement" }, { RecordIcon::Article, 0xFFF7EBDD, 0xFFB06B2E } },
    { { "reference" }, { RecordIcon::MarkEmailRead, 0xFFEFF1E1, 0xFF697D2F } },
    { { "cv", "resume" }, { RecordIcon::AssignmentInd, 0xFFF7E6E4, 0xFFA05A4B } },
    { { "financial", "bank", "fund" }, { RecordIcon::Wallet, 0xFFEAF1DF, 0xFF647C2C } },
    { { "cas" }, { RecordIcon::VerifiedUser, 0xFFE7F2EF, 0xFF0C4A4E } },
};
// Returned when no rule matches, as for an empty name.
const DocumentVisualSpec kOtherVisual = { RecordIcon::File, 0xFFEDEFE9, 0xFF5C6C65 };

} // namespace

DocumentVisualSpec documentVisualForName(const QString& name)
{
    const QString normalized = records::trimText(name).toLower();
    // Order decides overlaps: "cas" is tested last, so "case study reference" gets the reference
    // look, while "showcase" alone gets the CAS look.
    for (const VisualRule& rule : kVisualRules) {
        if (std::any_of(rule.words.begin(), rule.words.end(),
                [&](const char* word) { return word && normalized.contains(QLatin1String(word)); }))
            return rule.visual;
    }
    return kOtherVisual;
}

} // namespace velmora
