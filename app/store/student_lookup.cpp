#include "app/store/velmora_store.h"

#include "app/records/text_format.h"

namespace velmora {

namespace {

QString normalisedEmail(const QString& email)
{
    return email.trimmed().toLower();
}

bool given(const std::optional<QString>& value)
{
    return value && !value->isEmpty();
}

} // namespace

StudentRecord* VelmoraStore::findStudent(const QString& email) const
{
    const QString key = normalisedEmail(email);
    for (const auto& student : students)
        if (student->email == key)
            return student.get();
    return nullptr;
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
        students.prepend(created);
        // The placeholder as made is what a later save compares against when the
        // student turns out to be stored already.
        storedState(created).document = studentDocument(*created);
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
