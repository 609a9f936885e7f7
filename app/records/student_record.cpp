/*
 * Builds a new student record and its default arrival checklist, and scores how far a student's
 * profile and case have progressed. The constructor moves its five by-value arguments into their
 * fields and leaves every other member at its declared default. completionScore stores nothing and
 * reads only the current fields, so its result follows any change to them.
 */
#include "app/records/student_record.h"

#include <algorithm>

namespace velmora {

StudentRecord::StudentRecord(QString name, QString email, QString phone, QString countryOfOrigin, QString intake)
    : name(std::move(name)),
      email(std::move(email)),
      phone(std::move(phone)),
      countryOfOrigin(std::move(countryOfOrigin)),
      intake(std::move(intake))
{
}

records::OrderedMap<QString, bool> StudentRecord::defaultArrivalChecklistStatus()
{
    return {
        {QStringLiteral("Secure your accommodation plan"), false},
        {QStringLiteral("Book travel to the UK"), false},
        {QStringLiteral("Set up your UK SIM and mobile data"), false},
        {QStringLiteral("Register with a GP"), false},
        {QStringLiteral("Open a UK bank account"), false},
        {QStringLiteral("Apply for your local travel card or railcard"), false},
        {QStringLiteral("Prepare right-to-work or NI number guidance"), false},
    };
}

int StudentRecord::completionScore() const
{
    // Text holding only white space counts as empty, so a phone of "  " earns nothing.
    const auto filled = [](const QString& text) { return !text.trimmed().isEmpty(); };
    int score = 0;
    if (filled(phone))
        score += 10;
    if (filled(currentCity))
        score += 10;
    if (filled(studyInterest))
        score += 10;
    if (filled(budgetRange))
        score += 10;
    if (!shortlistedUniversityIds.isEmpty())
        score += 20;
    if (!selectedCourseByUniversity.isEmpty())
        score += 10;
    if (!uploadedDocuments.isEmpty())
        score += 20;
    // Any stage other than exactly "Discovery" counts, and the comparison is case-sensitive.
    if (applicationStage != QLatin1String("Discovery"))
        score += 10;
    if (!applicationCases.isEmpty())
        score += 10;
    if (budgetPlanner.hasAnyData())
        score += 10;
    // The weights add up to 120, so a student who meets every check would pass 100 without this
    // cap. A student with everything except documents and a shortlist scores 120 - 20 - 20 = 80.
    return std::min(score, 100);
}

} // namespace velmora
