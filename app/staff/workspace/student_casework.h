#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace velmora {

struct StudentRecord;

// The casework screens a student card opens. Each entry is filled by the screen it
// opens; a card's button stays disabled while its entry is empty.
struct StudentCaseworkOpeners {
    // Opens a dialog about the student over the window of `from` (the card).
    using Opener = std::function<void(QWidget* from, const StudentRecord& student, bool isMainAdmin)>;
    // The private chat page of a student's thread, pushed as a page.
    using ChatPage = std::function<QWidget*(
        const QString& threadEmail, const QString& senderEmail, const QString& senderName, bool fromStaff)>;

    Opener updateCase;
    ChatPage chatPage;
    Opener uploadDocument;
    Opener recommendCourses;
    // Also what "Edit case" opens: all of the student's cases, not only that one.
    Opener manageApplications;
    Opener addNote;
    Opener logContact;
    Opener dataTools;

    static const StudentCaseworkOpeners& current();
    // Tests put their own openers in place; an empty set restores the workspace's.
    static void install(StudentCaseworkOpeners openers);
};

} // namespace velmora
