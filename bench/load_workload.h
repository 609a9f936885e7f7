#pragma once

// What the simulated desktops of the load generator do, the same against the servers
// and against PostgreSQL directly: who they are, the calls they make (the call kind
// table), the documents they write and how long they think between two actions.

#include "platform/core/value.h"

#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <random>

namespace velmora::load {

enum class CallKind { SignIn, StudentRead, StudentWrite, Booking, StaffPage, StaffLoad, Notify };
inline constexpr int kCallKinds = 7;

struct CallKindRow {
    CallKind kind;
    const char* name;
    // Out of 100 of a student's actions after the first load; 0 for calls that are no
    // student action.
    int studentShare;
    // A student's single read or write: held to the latency aim.
    bool singleStudentCall;
};

// The call kind table. An upload joins it once the Files service exists: a row
// { CallKind::Upload, "upload", share, true } (the shares of the others made smaller
// so they still add up to 100), a start in RemoteDesktops::startAction and a statement
// in DirectDesktops::runAction.
inline constexpr std::array<CallKindRow, kCallKinds> kCallKindTable { {
    { CallKind::SignIn, "sign-in", 0, false },
    { CallKind::StudentRead, "student read (own document)", 50, true },
    { CallKind::StudentWrite, "student write (profile merge)", 35, true },
    { CallKind::Booking, "booking (create if absent)", 15, true },
    { CallKind::StaffPage, "staff page (64 students)", 0, false },
    { CallKind::StaffLoad, "staff load (all students)", 0, false },
    // After each booking the desktop queues a push and an e-mail to its student (through
    // the servers only), whose delivery the run times.
    { CallKind::Notify, "queue a push and an e-mail", 0, true },
} };

inline const CallKindRow& rowOf(CallKind kind)
{
    return kCallKindTable[size_t(kind)];
}

// Students are read a page at a time by staff, as the staff workspace reads them.
inline constexpr int kStaffPage = 64;

struct Identity {
    int index = 0;
    bool staff = false;
    QString email;
    QString name;
    // The server a desktop is configured with.
    int server = 0;
};

struct LoadOptions {
    int desktops = 300;
    int staff = 5;
    int seconds = 60;
    // Desktops start one after another over this time, as people arrive in the
    // morning, rather than signing in within the same second: each sign-in checks a
    // password hash made slow on purpose.
    int rampSeconds = 60;
    // Mean pause between two actions of a student.
    int thinkMs = 1000;
    // Pause between two loads of all students by one staff member.
    int staffThinkMs = 5000;
    int threads = 4;
    // PostgreSQL connections of the direct side: as many as the two servers hold.
    int directConnections = 16;
    // Whether the same mix is sent to PostgreSQL directly after the servers' run.
    int direct = 1;
    // Whether a booking queues a push and an e-mail, and the hostile lane beside the
    // desktops (one signed-out client and one student sending each hostile shape in
    // turn, each for `hostileShapeSeconds`).
    int deliveries = 1;
    int hostile = 0;
    int hostileShapeSeconds = 10;
};

// The desktops of a run: the students first, then the staff.
std::vector<Identity> identities(const LoadOptions& options, int servers);

inline constexpr const char* kPassword = "a load generator password";

// The choices of one desktop, drawn from its own seed, so a desktop makes the same
// actions after the same pauses on either side of the comparison.
class DesktopPlan {
public:
    DesktopPlan(int index, int thinkMs)
        : random_(std::uint64_t(index) * 7919 + 17)
        , think_(1.0 / std::max(1, thinkMs))
    {
    }

    CallKind nextAction()
    {
        int draw = std::uniform_int_distribution<int>(0, 99)(random_);
        for (const CallKindRow& row : kCallKindTable) {
            if (draw < row.studentShare)
                return row.kind;
            draw -= row.studentShare;
        }
        return CallKind::StudentRead;
    }

    std::chrono::milliseconds think() { return std::chrono::milliseconds(qint64(think_(random_))); }

private:
    std::mt19937_64 random_;
    std::exponential_distribution<double> think_;
};

// The first stored form of a student's document, as a first sign-in stores it.
ValueMap firstStudentDocument(const Identity& student);
// A profile change: the phone number carries the write's sequence number, so the check
// after the run can tell which write a document holds.
ValueMap profileChange(const Identity& student, int sequence);
// The sequence number of the profile change the document holds; -1 for none.
int profileSequenceOf(const ValueMap& document);
// A consultation bound to the student's address.
ValueMap booking(const Identity& student, int sequence);
// The push and the e-mail that announce a booking to its student.
ValueMap notificationPush(const Identity& student);
ValueMap notificationEmail(const Identity& student);

// The id of a booking made from the clock, as the desktop makes it: the current
// millisecond, past the last one this desktop used, so that two desktops booking in the
// same millisecond collide and the second tries again under a new id.
class BookingIds {
public:
    QString next();

private:
    qint64 last_ = 0;
};

// What a desktop's writes were acknowledged as, for the check after the run.
struct Acknowledged {
    // Sequence number of the last profile change answered OK; its count.
    int lastProfileChange = -1;
    int profileChanges = 0;
    // A profile change that failed may still have been written.
    int unsureProfileChange = -1;
    std::vector<QString> bookings;
    std::vector<QString> unsureBookings;
};

} // namespace velmora::load
