#pragma once
// The student data export: everything the system holds about one student, as the
// data-rights tools hand it out, plus the two file helpers the exports share.
#include "platform/core/value.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

class QWidget;

namespace velmora {

class VelmoraStore;
struct StudentRecord;

// The categories of the support hub's built-in guides, each once, in guide order. The
// same for every student: the guides are not personal, but a data copy names them.
const QStringList& knowledgeBaseGuideCategories();

// The export object, generated now (the current clock). Reads only.
ValueMap buildStudentDataExportMap(const StudentRecord& student, const VelmoraStore& store);
// The export as the JSON text every export writes (see writeJson).
QString buildStudentDataExportSummary(const StudentRecord& student, const VelmoraStore& store);

// "2026-03-07": the date part of every exported file name (the year is not padded).
QString formatFileDate(const QDate& date);

// Offers a text as a downloaded file and answers whether it did. The desktop client
// saves nothing by itself, so it answers false at once and every caller copies the
// text to the clipboard instead.
QCoro::Task<bool> downloadTextFile(QString fileName, QString text);

// Puts a text on the clipboard of the platform services above `from`; fails with a
// message for people when there is no clipboard.
QCoro::Task<> copyTextToClipboard(QWidget* from, QString text);

} // namespace velmora
