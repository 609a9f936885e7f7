#pragma once

#include <QDateTime>
#include <QString>

namespace velmora {

// A reminder about a student's open work, computed on request and never stored.
struct AutomationReminder {
    QString title;
    QString detail;
    QString studentName;
    QString priority; // "High" or "Medium"
    QDateTime dueDate;
    QString kind; // "Deadline", "Documents", "Deposit", "CAS", "Visa" or "Arrival"

    bool operator==(const AutomationReminder&) const = default;
};

// A consultation slot that a student can book.
struct BookableConsultationSlot {
    QString slotLabel; // trimmed
    QString displayLabel; // what a booking stores as the consultation's time slot
    QString staffName; // as saved in the advisor's calendar; empty for a general slot

    // A slot with its display label: the trimmed slot label, then " · " and the
    // trimmed advisor name when that is not blank.
    static BookableConsultationSlot make(const QString& slotLabel, const QString& staffName = {});

    bool operator==(const BookableConsultationSlot&) const = default;
};

} // namespace velmora
