/*
 * Tests the fixed seed catalogue that universityRepository, accommodationRepository and
 * jobsRepository return. The checks pin how many records there are and in which order, require ids
 * and per-university course slugs to be unique, and require every accommodation and job listing to
 * point at a seeded university. Each record must have its fields filled in and must read back
 * through its own fromMap as the same map. A few exact values are pinned by position. The last
 * test shows that changing a list obtained from a repository leaves what the repository returns
 * unchanged.
 */
#include "app/records/seed_catalogue.h"

#include <gtest/gtest.h>

#include <QSet>

namespace velmora {
namespace {

TEST(SeedCatalogue, HoldsEightUniversitiesWithThreeCoursesFiveListingsAndFiveJobs)
{
    const auto& universities = universityRepository();
    ASSERT_EQ(universities.size(), 8);
    qsizetype courses = 0;
    for (const University& u : universities) {
        EXPECT_EQ(u.courses.size(), 3) << u.id.toStdString();
        courses += u.courses.size();
    }
    // Eight universities with three courses each give 24.
    EXPECT_EQ(courses, 24);
    EXPECT_EQ(accommodationRepository().size(), 5);
    EXPECT_EQ(jobsRepository().size(), 5);

    QStringList ids;
    for (const University& u : universities)
        ids << u.id;
    // The order is fixed, and later tests reach records by position (first, [1], last), so
    // reordering the seed breaks them.
    EXPECT_EQ(ids, QStringList({"uom", "coventry", "birmingham", "edinburgh", "glasgow", "cardiff", "swansea", "qub"}));
}

TEST(SeedCatalogue, IdsAndCourseSlugsAreUniqueAndListingsPointAtSeedUniversities)
{
    QSet<QString> universityIds;
    for (const University& u : universityRepository()) {
        EXPECT_FALSE(universityIds.contains(u.id)) << u.id.toStdString();
        universityIds.insert(u.id);
        // Slugs only have to be unique within one university, so the set starts empty for each
        // one.
        QSet<QString> slugs;
        for (const Course& c : u.courses) {
            EXPECT_FALSE(c.slug().isEmpty());
            EXPECT_FALSE(slugs.contains(c.slug())) << c.slug().toStdString();
            slugs.insert(c.slug());
        }
    }
    QSet<QString> listingIds;
    for (const AccommodationListing& l : accommodationRepository()) {
        EXPECT_FALSE(listingIds.contains(l.id)) << l.id.toStdString();
        listingIds.insert(l.id);
        // The listing's universityId must be one of the ids collected in the loop above, which is
        // why the universities are walked first.
        EXPECT_TRUE(universityIds.contains(l.universityId)) << l.id.toStdString();
    }
    QSet<QString> jobIds;
    for (const JobListing& j : jobsRepository()) {
        EXPECT_FALSE(jobIds.contains(j.id)) << j.id.toStdString();
        jobIds.insert(j.id);
        EXPECT_TRUE(universityIds.contains(j.universityId)) << j.id.toStdString();
    }
}

TEST(SeedCatalogue, EveryRecordIsCompleteAndSurvivesItsOwnReader)
{
    for (const University& u : universityRepository()) {
        SCOPED_TRACE(u.id.toStdString());
        EXPECT_EQ(u.countryGroup, QStringLiteral("United Kingdom"));
        EXPECT_EQ(u.country, QStringLiteral("UK"));
        // Seeded universities carry no image URL, and the country fields are fixed texts.
        EXPECT_TRUE(u.imageUrl.isEmpty());
        EXPECT_TRUE(u.isPublished);
        for (const QString& text : {u.name, u.city, u.destination, u.description, u.accommodation, u.jobs,
                                    u.visaSupport})
            EXPECT_FALSE(text.isEmpty());
        // What seeding writes must read back as the same university.
        EXPECT_EQ(University::fromMap(u.id, u.toMap()).toMap(), u.toMap());
        for (const Course& c : u.courses) {
            EXPECT_EQ(c.tags.size(), 3);
            // Seeded courses leave sourceUrl, intake and documentsRequired empty.
            EXPECT_TRUE(c.sourceUrl.isEmpty() && c.intake.isEmpty() && c.documentsRequired.isEmpty());
            // Course::fromMap takes no id, unlike the other readers here.
            EXPECT_EQ(Course::fromMap(c.toMap()).toMap(), c.toMap());
        }
    }
    for (const AccommodationListing& l : accommodationRepository()) {
        EXPECT_EQ(l.features.size(), 4);
        EXPECT_TRUE(l.isPublished);
        EXPECT_EQ(AccommodationListing::fromMap(l.id, l.toMap()).toMap(), l.toMap());
    }
    for (const JobListing& j : jobsRepository()) {
        EXPECT_EQ(j.highlights.size(), 3);
        EXPECT_EQ(JobListing::fromMap(j.id, j.toMap()).toMap(), j.toMap());
    }
}

TEST(SeedCatalogue, KeepsTheGivenValues)
{
    const University& uom = universityRepository().first();
    EXPECT_EQ(uom.visaSupport, QStringLiteral("CAS and visa guidance available through the consultancy"));
    // Index 2 is the third course; its slug must match this exact text.
    EXPECT_EQ(uom.courses[2].slug(), QStringLiteral("international-foundation-in-engineering"));
    const University& coventry = universityRepository()[1];
    EXPECT_EQ(coventry.courses[1].slug(), QStringLiteral("msc-data-science"));
    EXPECT_EQ(coventry.courses[1].fee, QStringLiteral("GBP 20,050"));
    const University& qub = universityRepository().last();
    EXPECT_EQ(qub.destination, QStringLiteral("Northern Ireland"));
    EXPECT_EQ(qub.jobs, QStringLiteral("Hospitality, research support, retail, and service roles"));

    // Index 3 is the fourth listing, whose id is acc4.
    const AccommodationListing& acc4 = accommodationRepository()[3];
    EXPECT_EQ(acc4.id, QStringLiteral("acc4"));
    EXPECT_EQ(acc4.bookingSupport, QStringLiteral("Area and landlord guidance available"));
    const JobListing& job5 = jobsRepository().last();
    EXPECT_EQ(job5.schedule, QStringLiteral("Seasonal part-time"));
    EXPECT_EQ(job5.summary, QStringLiteral("Help with events operations, ticketing, and guest coordination."));
}

TEST(SeedCatalogue, ChangingACopyLeavesTheRepositoryUnchanged)
{
    const ValueMap firstBefore = universityRepository().first().toMap();
    const QString firstCourseBefore = universityRepository().first().courses.first().name;

    // Each repository call here is taken as a list that the test then changes: entries removed,
    // names changed and courses cleared.
    QList<University> copy = universityRepository();
    copy.removeFirst();
    // After removeFirst, copy.first() is the second university, and the repository must still show
    // its original name at [1].
    copy.first().name = QStringLiteral("Renamed");
    copy.first().courses.clear();
    QList<AccommodationListing> listings = accommodationRepository();
    listings.first().features.append(QStringLiteral("Pool"));
    listings.removeLast();
    QList<JobListing> jobs = jobsRepository();
    jobs.clear();

    // The size is still 8 after removeFirst on the copy, so the copy was a separate list.
    ASSERT_EQ(universityRepository().size(), 8);
    EXPECT_EQ(universityRepository().first().toMap(), firstBefore);
    EXPECT_EQ(universityRepository().first().courses.first().name, firstCourseBefore);
    EXPECT_EQ(universityRepository()[1].name, QStringLiteral("Coventry University"));
    EXPECT_EQ(universityRepository()[1].courses.size(), 3);
    EXPECT_EQ(accommodationRepository().size(), 5);
    // Appending a feature to the copy's first listing does not change the repository's count of 4.
    EXPECT_EQ(accommodationRepository().first().features.size(), 4);
    EXPECT_EQ(jobsRepository().size(), 5);
}

} // namespace
} // namespace velmora
