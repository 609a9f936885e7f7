#include "app/store/velmora_store.h"

#include "app/records/text_format.h"
#include "app/records/user_role.h"

namespace velmora {

namespace {

bool given(const std::optional<QString>& value)
{
    return value && !value->isEmpty();
}

} // namespace

QString VelmoraStore::studentHeldToStored(const QString& email) const
{
    const QString key = normalisedEmail(email);
    const auto state = storedStudents_.find(key);
    const bool stored = state != storedStudents_.end() && state->second.known && state->second.exists;
    return stored ? key : QString();
}

StudentRecord* VelmoraStore::findStudent(const QString& email) const
{
    const QString key = normalisedEmail(email);
    if (!studentIndexCurrent())
        rebuildStudentIndex();
    std::shared_ptr<StudentRecord> found = studentIndex_.value(key).lock();
    if (studentIndex_.contains(key) && (!found || found->email != key)) {
        // The list changed behind the index without changing its size or storage.
        rebuildStudentIndex();
        found = studentIndex_.value(key).lock();
    }
    return found.get();
}

bool VelmoraStore::studentIndexCurrent() const
{
    return indexedStudentsSize_ == students.size() && indexedStudentsData_ == students.constData();
}

void VelmoraStore::noteIndexedStudents() const
{
    indexedStudentsSize_ = students.size();
    indexedStudentsData_ = students.constData();
}

void VelmoraStore::rebuildStudentIndex() const
{
    studentIndex_.clear();
    studentIndex_.reserve(students.size());
    // Back to front, so that the first record of an address in the list wins.
    for (auto it = students.crbegin(); it != students.crend(); ++it)
        studentIndex_.insert((*it)->email, *it);
    noteIndexedStudents();
}

void VelmoraStore::prependStudent(std::shared_ptr<StudentRecord> record)
{
    const bool current = studentIndexCurrent();
    students.prepend(record);
    if (!current)
        return; // the next lookup rebuilds the index from the list
    studentIndex_.insert(record->email, record);
    noteIndexedStudents();
}

StudentRecord& VelmoraStore::studentByEmail(const QString& email)
{
    if (StudentRecord* found = findStudent(email))
        return *found;
    return ensureStudent(email);
}

StudentRecord& VelmoraStore::ensureStudent(const QString& email, const StudentDetails& details)
{
    StudentRecord* record = findStudent(email);
    if (!record) {
        auto created = std::make_shared<StudentRecord>(
            details.name.value_or(QStringLiteral("New Student")), normalisedEmail(email),
            details.phone.value_or(QString()), details.country.value_or(QStringLiteral("Not set")),
            details.intake.value_or(QStringLiteral("Upcoming intake")));
        prependStudent(created);
        // A bare placeholder is what a later save compares against when the student
        // turns out to be stored already: details given here are the caller's own
        // (typed at registration) and win over a stored placeholder's values.
        const StudentRecord bare(QStringLiteral("New Student"), created->email, QString(), QStringLiteral("Not set"),
            QStringLiteral("Upcoming intake"));
        storedState(created).placeholder = studentDocument(bare);
        record = created.get();
    } else {
        if (given(details.name))
            record->name = *details.name;
        if (given(details.phone))
            record->phone = *details.phone;
        if (given(details.country))
            record->countryOfOrigin = *details.country;
        if (given(details.intake))
            record->intake = *details.intake;
    }
    notify();
    return *record;
}

bool VelmoraStore::currentUserIsMainAdmin() const
{
    return currentUserEmail && isMainAdminEmail(*currentUserEmail);
}

QString VelmoraStore::sessionEmail() const
{
    return currentUserEmail ? normalisedEmail(*currentUserEmail) : QString();
}

QString VelmoraStore::sessionRoleLabel() const
{
    return currentRole ? userRoleName(*currentRole) : QStringLiteral("guest");
}

} // namespace velmora
