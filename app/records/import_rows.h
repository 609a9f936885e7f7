#pragma once

#include "platform/core/value.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace velmora {

// One imported row: column or member names as written in the file, in file order,
// mapped to their values (texts for CSV, any JSON value for JSON).
using ImportRow = ValueMap;

// CSV text as rows of trimmed fields. Lines end at a line feed, a carriage return or
// both; blank lines are skipped; double quotes toggle quoting (commas inside quotes
// stay in the field) and a doubled quote inside quotes is one quote. Fields never span
// lines.
QList<QStringList> parseCsvRows(const QString& text);

// The form in which import keys are compared: trimmed, lower-cased, every run of
// characters other than a-z and 0-9 as one "_" ("Course Name" gives "course_name").
QString importKeyName(const QString& key);

// The value of the first accepted key, in order of preference, that holds a non-empty
// value: a list counts by its non-empty elements joined with " | ", a null is passed
// over, anything else by its trimmed text. Empty when none does.
QString importValue(const ImportRow& row, const QStringList& keys);

// Whether the row holds one of the accepted keys with a value other than null, an empty
// one included.
bool holdsAcceptedKey(const ImportRow& row, const QStringList& keys);

// The list value of the first accepted key: the first matching list ends the search
// with its non-empty trimmed elements, even when none are left; a null is passed over;
// a non-empty text is split by splitDelimitedValues.
QStringList importListValue(const ImportRow& row, const QStringList& keys);

// The parts of a text between "|", "," and ";", trimmed, empty parts dropped.
QStringList splitDelimitedValues(const QString& text);

// The text by which an imported value counts: texts as they are, numbers in the
// system's number text ("32000", "1.5"), flags as "true" or "false", null as empty,
// lists and maps as compact JSON.
QString importText(const Value& value);

} // namespace velmora
