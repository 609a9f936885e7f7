#pragma once

#include <QString>

namespace velmora {

namespace records {
// Trims white space and byte-order marks from both ends, as every user-facing text
// comparison and import field does (a file that starts with a byte-order mark must
// still match its first column name).
QString trimText(const QString& text);
} // namespace records

// The trimmed text, cut to `limit` UTF-16 code units followed by "..." when longer;
// a letter outside the basic plane that the cut would split is left out whole.
QString truncateText(const QString& text, qsizetype limit);

// Trimmed, lower-cased, every run of characters other than a-z and 0-9 replaced by
// one "-". A leading or trailing "-" stays ("Hello, World!" gives "hello-world-").
QString slugify(const QString& text);

// The count and the noun for it: "1 student", "0 students", "2 students".
QString countText(qsizetype count, const QString& one, const QString& many);

// Whether the text shares contact details: an e-mail address, a web address, a
// phone-like number or the name of a messaging app as a whole word. Empty text is
// never blocked.
bool containsBlockedContactInfo(const QString& text);

} // namespace velmora
