/*
 * Builds the seed accommodation and job catalogues from literal data and hands each out as a
 * lazily built, shared constant list. Two helpers turn long runs of UTF-8 C strings into published
 * records. The two build functions list the five entries of each catalogue, and the two repository
 * accessors cache those lists in function-local statics.
 */
#include "app/records/seed_catalogue.h"

namespace velmora {

namespace {

// Every text argument is a const char*, so swapping two of them still compiles and silently puts,
// say, the price into walkingDistance. The argument order at each call must follow this parameter
// list.
AccommodationListing seedListing(const char* id, const char* universityId, const char* title, const char* city,
                                 const char* type, const char* price, const char* walkingDistance,
                                 const char* roomType, const char* bookingSupport, QStringList features,
                                 const char* summary)
{
    // Fields not set here keep the defaults of AccommodationListing.
    AccommodationListing l;
    l.id = QString::fromUtf8(id);
    l.universityId = QString::fromUtf8(universityId);
    l.title = QString::fromUtf8(title);
    l.city = QString::fromUtf8(city);
    l.type = QString::fromUtf8(type);
    l.price = QString::fromUtf8(price);
    l.summary = QString::fromUtf8(summary);
    l.walkingDistance = QString::fromUtf8(walkingDistance);
    l.roomType = QString::fromUtf8(roomType);
    l.bookingSupport = QString::fromUtf8(bookingSupport);
    // The caller's list is moved in rather than copied.
    l.features = std::move(features);
    // Each seed listing is marked published regardless of its arguments.
    l.isPublished = true;
    return l;
}

// Follows the same positional pattern as seedListing: nine C-string parameters precede the
// highlights, so the argument order at each call site decides which field gets which text.
JobListing seedJob(const char* id, const char* universityId, const char* title, const char* employer,
                   const char* city, const char* pay, const char* category, const char* schedule, const char* distance,
                   QStringList highlights, const char* summary)
{
    JobListing j;
    j.id = QString::fromUtf8(id);
    j.universityId = QString::fromUtf8(universityId);
    j.title = QString::fromUtf8(title);
    j.employer = QString::fromUtf8(employer);
    j.city = QString::fromUtf8(city);
    j.pay = QString::fromUtf8(pay);
    j.summary = QString::fromUtf8(summary);
    j.category = QString::fromUtf8(category);
    j.schedule = QString::fromUtf8(schedule);
    j.distance = QString::fromUtf8(distance);
    j.highlights = std::move(highlights);
    // Seed jobs are likewise always marked published.
    j.isPublished = true;
    return j;
}

// Ids run acc1 to acc5. Each universityId (uom, edinburgh, cardiff, qub) matches an id in the seed
// university list. Price and walking distance are display text, not numbers to compute with.
QList<AccommodationListing> buildListings()
{
    return {
        seedListing("acc1", "uom", "Manchester Scholars Hall", "Manchester", "University Residence", "GBP 175/week",
                    "8 min walk", "En-suite room", "Managed by Velmora",
                    {"Bills included", "Study area", "24/7 support", "Laundry on-site"},
                    "A university-managed hall close to teaching buildings and transport."),
        seedListing("acc2", "uom", "Oxford Court Student Living", "Manchester", "Private Residence", "GBP 210/week",
                    "12 min tram", "Studio", "Private booking support available",
                    {"Gym", "Wi-Fi", "Cinema room", "Secure entry"},
                    "A premium private residence popular with international students."),
        seedListing("acc3", "edinburgh", "Old Town Residence", "Edinburgh", "Private Residence", "GBP 245/week",
                    "15 min bus", "En-suite room", "Managed by Velmora",
                    {"Shared kitchen", "Wi-Fi", "Heating included", "Study rooms"},
                    "City-centre accommodation with easy access to the university."),
        seedListing("acc4", "cardiff", "Cardiff Bay Student House", "Cardiff", "Shared House", "GBP 125/week",
                    "18 min bus", "Single room", "Area and landlord guidance available",
                    {"Shared bills", "Furnished", "Local shops nearby", "Student area"},
                    "Budget-friendly shared house suitable for students wanting lower rent."),
        seedListing("acc5", "qub", "Belfast Student Quarters", "Belfast", "University Residence", "GBP 145/week",
                    "10 min walk", "Shared flat", "University support",
                    {"Bills included", "Student community", "Security", "Common room"},
                    "A convenient first-year residence close to university facilities."),
    };
}

// Ids run job1 to job5, linked to uom twice and to birmingham, cardiff and edinburgh once each,
// all ids of seed universities. Pay and schedule are plain display text such as "GBP 12.40/hr".
QList<JobListing> buildJobs()
{
    return {
        seedJob("job1", "uom", "Library Assistant", "University Library Services", "Manchester", "GBP 12.40/hr",
                "Campus", "12 hrs/week", "On campus",
                {"Student-friendly schedule", "Campus environment", "Customer support skills"},
                "Support shelving, student helpdesk queries, and learning-space operations."),
        seedJob("job2", "uom", "Weekend Retail Assistant", "City Centre Fashion Store", "Manchester", "GBP 11.90/hr",
                "Retail", "10 hrs/week", "14 min tram",
                {"Weekend shifts", "Retail experience", "Close to city centre"},
                "Weekend retail support for customer service, stock, and checkout."),
        seedJob("job3", "birmingham", "Student Ambassador", "University of Birmingham", "Birmingham", "GBP 13.10/hr",
                "Campus", "Flexible", "On campus", {"Networking", "Flexible schedule", "Presentation skills"},
                "Support events, open days, and campus tours for prospective students."),
        seedJob("job4", "cardiff", "Cafe Team Member", "Cardiff Central Cafe", "Cardiff", "GBP 11.50/hr", "Hospitality",
                "15 hrs/week", "11 min bus", {"Evening shifts", "Busy student area", "Hospitality experience"},
                "Part-time hospitality role ideal for students seeking evening shifts."),
        seedJob("job5", "edinburgh", "Events Assistant", "Edinburgh Festival Venue", "Edinburgh", "GBP 12.80/hr",
                "Events", "Seasonal part-time", "16 min bus",
                {"Festival experience", "Customer-facing", "Flexible seasonal work"},
                "Help with events operations, ticketing, and guest coordination."),
    };
}

} // namespace

const QList<AccommodationListing>& accommodationRepository()
{
    // A function-local static is initialised once, on the first call, and C++ makes that
    // initialisation thread-safe. The returned reference stays valid until program exit.
    static const QList<AccommodationListing> listings = buildListings();
    return listings;
}

const QList<JobListing>& jobsRepository()
{
    // Uses the same one-time initialisation as the listings. The two caches are independent, so
    // asking for one never builds the other.
    static const QList<JobListing> jobs = buildJobs();
    return jobs;
}

} // namespace velmora
