/*
 * Builds the seed university catalogue from literal data and caches it as one shared constant
 * list. seedCourse turns the texts of a course into a Course, and SeedTexts bundles the four
 * descriptive paragraphs of a university. seedUniversity combines an id, names, those texts and a
 * course list into a published University. buildUniversities calls seedUniversity once per
 * university, and universityRepository builds that list on its first call and returns the same
 * instance on every later call.
 */
#include "app/records/seed_catalogue.h"

namespace velmora {

namespace {

// Positional like the other seed helpers: four C-string parameters come before the tags, so their
// order at the call site fixes which text becomes name, level, duration or fee.
Course seedCourse(const char* name, const char* level, const char* duration, const char* fee, QStringList tags,
                  const char* summary)
{
    // Members not assigned here keep the defaults of Course.
    Course c;
    // Each text is decoded as UTF-8, so non-ASCII characters in the literals come through intact.
    c.name = QString::fromUtf8(name);
    c.level = QString::fromUtf8(level);
    c.duration = QString::fromUtf8(duration);
    // The fee is kept as display text such as "GBP 32,000", with currency and thousands separator,
    // not as a number.
    c.fee = QString::fromUtf8(fee);
    c.summary = QString::fromUtf8(summary);
    // The tag list is moved into the course rather than copied.
    c.tags = std::move(tags);
    return c;
}

// Groups the four prose texts of a university so that a call site passes them as one brace list.
// Aggregate initialisation fills the fields in declaration order, so reordering these members
// would silently swap the texts at every call site.
struct SeedTexts {
    // The longer introductory paragraph about the university.
    const char* description;
    // A short line on housing near the university.
    const char* accommodation;
    // A short line on the kinds of part-time work nearby.
    const char* jobs;
    // A short line on CAS and visa help through the consultancy.
    const char* visaSupport;
};

// countryGroup and country are fixed inside, so this helper only builds United Kingdom entries.
// destination carries the nation, such as "England" or "Wales". The texts and the courses follow
// the names in that order.
University seedUniversity(const char* id, const char* name, const char* city, const char* destination,
                          const SeedTexts& texts, QList<Course> courses)
{
    // Members not assigned here keep University's own defaults.
    University u;
    // The short key, such as "uom", that other seed data refers to.
    u.id = QString::fromUtf8(id);
    // The same constant is used for every seed university, whatever the arguments.
    u.countryGroup = QStringLiteral("United Kingdom");
    u.name = QString::fromUtf8(name);
    u.city = QString::fromUtf8(city);
    // The short country code, set alongside the long group name above.
    u.country = QStringLiteral("UK");
    // In the seed data this is England, Scotland, Wales or Northern Ireland.
    u.destination = QString::fromUtf8(destination);
    u.description = QString::fromUtf8(texts.description);
    u.accommodation = QString::fromUtf8(texts.accommodation);
    u.jobs = QString::fromUtf8(texts.jobs);
    u.visaSupport = QString::fromUtf8(texts.visaSupport);
    // The course list is moved into the record rather than copied.
    u.courses = std::move(courses);
    // Marked published regardless of the arguments, like the seed listings and jobs.
    u.isPublished = true;
    return u;
}

// Produces the eight entries in a fixed order: three in England (uom, coventry, birmingham), two
// in Scotland (edinburgh, glasgow), two in Wales (cardiff, swansea) and one in Northern Ireland
// (qub).
QList<University> buildUniversities()
{
    // Of the 24 courses, 12 are Undergraduate, 10 are Postgraduate and 2 are Foundation, the
    // Foundation ones at uom and coventry. Durations are text such as "1 year" or "4 years", and
    // fees range from "GBP 16,800" at coventry to "GBP 37,500" at edinburgh. The seed
    // accommodation and job listings use these ids as universityId, so renaming one breaks those
    // links.
    return {
        seedUniversity(
            "uom", "University of Manchester", "Manchester", "England",
            {"A popular choice for international students looking for a strong city experience, diverse student "
             "community, and broad course portfolio.",
             "University halls and private residences available nearby",
             "Retail, hospitality, campus roles, and city centre opportunities",
             "CAS and visa guidance available through the consultancy"},
            {
                seedCourse("BSc Computer Science", "Undergraduate", "3 years", "GBP 32,000",
                           {"Technology", "AI", "Software"},
                           "Build software, algorithms, data systems, and AI fundamentals."),
                seedCourse("MSc Business Analytics", "Postgraduate", "1 year", "GBP 36,000",
                           {"Business", "Analytics", "Careers"},
                           "A data-focused business degree for analytics and strategy."),
                seedCourse("International Foundation in Engineering", "Foundation", "1 year", "GBP 21,500",
                           {"Foundation", "Engineering", "Pathway"},
                           "Preparation route for engineering-related undergraduate programmes."),
            }),
        seedUniversity(
            "coventry", "Coventry University", "Coventry", "England",
            {"A modern, career-focused university known for practical teaching, industry links, and a welcoming "
             "international community.",
             "University-managed halls and private student residences close to campus",
             "Retail, hospitality, campus roles, and local business opportunities",
             "CAS and visa guidance available through the consultancy"},
            {
                seedCourse("BA International Hospitality and Tourism Management", "Undergraduate", "3 years",
                           "GBP 18,600", {"Hospitality", "Tourism", "Management"},
                           "A practical pathway into hospitality, events, or travel industries."),
                seedCourse("MSc Data Science", "Postgraduate", "1 year", "GBP 20,050",
                           {"Data", "Machine Learning", "STEM"},
                           "Covers data modelling, machine learning, and real-world analytics."),
                seedCourse("International Foundation Year", "Foundation", "1 year", "GBP 16,800",
                           {"Pathway", "Preparation", "International"},
                           "A bridging route into degree-level study across several subjects."),
            }),
        seedUniversity(
            "birmingham", "University of Birmingham", "Birmingham", "England",
            {"A research-intensive campus university with a wide course range and strong links to employers across "
             "the Midlands.",
             "University halls near campus and private student residences",
             "Campus roles, retail, hospitality, and city centre opportunities",
             "Consultants can support CAS, funds guidance, and visa applications"},
            {
                seedCourse("BSc Accounting and Finance", "Undergraduate", "3 years", "GBP 26,640",
                           {"Finance", "Accounting", "Business"},
                           "A strong route for careers in finance, audit, and corporate services."),
                seedCourse("MSc Civil Engineering and Management", "Postgraduate", "1 year", "GBP 31,410",
                           {"Engineering", "Construction", "Leadership"},
                           "Blends engineering delivery with project and management skills."),
                seedCourse("BA Education", "Undergraduate", "3 years", "GBP 22,800",
                           {"Education", "Policy", "Humanities"},
                           "For students interested in education systems and policy."),
            }),
        seedUniversity(
            "edinburgh", "University of Edinburgh", "Edinburgh", "Scotland",
            {"A historic Scottish university with a global research reputation, set in a lively capital city.",
             "University residences and private student flats across the city",
             "Hospitality, festival, retail, and campus roles",
             "CAS and visa guidance available through the consultancy"},
            {
                seedCourse("BSc Artificial Intelligence and Computer Science", "Undergraduate", "4 years",
                           "GBP 37,500", {"AI", "Computer Science", "Research"},
                           "An advanced route into AI, computing theory, and intelligent systems."),
                seedCourse("MSc Marketing", "Postgraduate", "1 year", "GBP 31,200",
                           {"Marketing", "Branding", "Business"},
                           "Designed for branding, digital strategy, and consumer insight."),
                seedCourse("LLM International Law", "Postgraduate", "1 year", "GBP 29,900",
                           {"Law", "Policy", "International"},
                           "For students pursuing legal specialisation with an international focus."),
            }),
        seedUniversity(
            "glasgow", "University of Glasgow", "Glasgow", "Scotland",
            {"One of Scotland's oldest universities, offering strong research, a large student city, and good-value "
             "living costs.",
             "University residences and private student accommodation across the West End",
             "Retail, hospitality, campus roles, and city centre opportunities",
             "Consultants can support CAS, funds guidance, and arrival checklists"},
            {
                seedCourse("BEng Mechanical Engineering", "Undergraduate", "4 years", "GBP 29,370",
                           {"Engineering", "Mechanical", "Industry"},
                           "Technical engineering study with strong industry relevance."),
                seedCourse("MSc FinTech", "Postgraduate", "1 year", "GBP 33,450",
                           {"FinTech", "Technology", "Finance"},
                           "Combines finance, technology, and digital transformation."),
                seedCourse("MPH Public Health", "Postgraduate", "1 year", "GBP 30,240",
                           {"Health", "Public Health", "Policy"},
                           "For students interested in health systems and policy."),
            }),
        seedUniversity(
            "cardiff", "Cardiff University", "Cardiff", "Wales",
            {"A leading Welsh university in a compact capital city with a friendly student community and affordable "
             "living.",
             "University residences and shared student houses close to campus",
             "Hospitality, retail, campus roles, and city centre opportunities",
             "CAS and visa guidance available through the consultancy"},
            {
                seedCourse("BSc Nursing", "Undergraduate", "3 years", "GBP 28,200",
                           {"Healthcare", "Nursing", "Professional"},
                           "Healthcare-focused study for clinical and patient-care careers."),
                seedCourse("MSc Advanced Computer Science", "Postgraduate", "1 year", "GBP 31,450",
                           {"Technology", "Computing", "Advanced"},
                           "Advanced computing with options in software, data, and AI."),
                seedCourse("BA Media and Communications", "Undergraduate", "3 years", "GBP 23,700",
                           {"Media", "Communications", "Creative"},
                           "A creative pathway for media, journalism, and communication strategy."),
            }),
        seedUniversity(
            "swansea", "Swansea University", "Swansea", "Wales",
            {"A coastal university with two campuses, high student satisfaction, and lower living costs.",
             "Campus residences and private student housing near the seafront",
             "Hospitality, retail, campus roles, and seasonal opportunities",
             "Consultants can support CAS, funds guidance, and visa applications"},
            {
                seedCourse("BSc Biomedical Science", "Undergraduate", "3 years", "GBP 22,500",
                           {"Biomedical", "Science", "Health"},
                           "Laboratory-led scientific training for health and bioscience pathways."),
                seedCourse("MSc Cyber Security", "Postgraduate", "1 year", "GBP 24,300",
                           {"Cyber", "Security", "Technology"}, "Security operations, digital risk, and system protection."),
                seedCourse("BSc International Business Management", "Undergraduate", "3 years", "GBP 19,400",
                           {"Business", "Management", "International"},
                           "A flexible business route with global market exposure."),
            }),
        seedUniversity(
            "qub", "Queen's University Belfast", "Belfast", "Northern Ireland",
            {"A leading university in Northern Ireland offering strong employability and student affordability.",
             "University housing and city apartments for students",
             "Hospitality, research support, retail, and service roles",
             "Consultants can support CAS, funds guidance, and arrival checklists"},
            {
                seedCourse("BSc Pharmaceutical Biotechnology", "Undergraduate", "3 years", "GBP 25,300",
                           {"Biotech", "Pharma", "Science"},
                           "A science-led route suited to pharmaceutical and biotech careers."),
                seedCourse("MSc Construction and Project Management", "Postgraduate", "1 year", "GBP 24,800",
                           {"Construction", "Projects", "Management"},
                           "Project delivery skills for the built environment sector."),
                seedCourse("LLB Law", "Undergraduate", "3 years", "GBP 20,800", {"Law", "Legal", "Policy"},
                           "A core law degree with pathways into legal and policy careers."),
            }),
    };
}

} // namespace

// Returns a const reference, so callers can read or copy the list but not change it through this
// reference.
const QList<University>& universityRepository()
{
    // Built once, on the first call, with thread-safe initialisation guaranteed by C++ for
    // function-local statics. Every later call returns a reference to this same list, which stays
    // valid until program exit.
    static const QList<University> universities = buildUniversities();
    return universities;
}

} // namespace velmora
