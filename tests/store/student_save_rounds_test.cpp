// Rounds of random steps on one student: the student on two desktops, or beside one or
// two advisors, each step taken from what its desktop shows, a third of the first
// writes held until the next step has finished. After each round what is stored, and
// what every desktop shows after a reload, is what the people who took the steps
// expect. The seeds are fixed, so a failing round plays out the same way again.
//
// Under `make test` a small fixed set of rounds runs. Any other number runs from the
// command line, a round for each seed of a range, who sits at its desktops chosen by
// the seed:
//   store_tests --gtest_filter='*StudentSaveRounds*' --seeds=1-2000 --steps=30

#include "tests/store/store_test_data.h"
#include "tests/store/two_desktops.h"
#include "tests/support/people.h"
#include "tests/support/program_options.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace velmora::test::student_rounds {

using Access = GatedDatabase::Access;

const Person kStudent { UserRole::student, kAna };
const Person kRowan { UserRole::staff, kOfficeRowan };
const Person kAmy { UserRole::staff, kOfficeAmy };

constexpr int kStepsPerRound = 20;

int stepsPerRound()
{
    const std::optional<std::string> steps = programOption("steps");
    return steps ? std::max(1, std::stoi(*steps)) : kStepsPerRound;
}
constexpr qsizetype kInboxCap = 24;

University university(const char* id, const char* name, Course offered)
{
    University u;
    u.id = QString::fromUtf8(id);
    u.name = QString::fromUtf8(name);
    u.courses = { std::move(offered) };
    return u;
}

const QList<University>& catalogue()
{
    static const QList<University> universities {
        university("uom", "Manchester", course(QStringLiteral("MSc Data Science"))),
        university("ucl", "UCL", course(QStringLiteral("MSc Urban Planning"))),
        // A course naming documents adds a second notification to its choice.
        university("kcl", "King's", course(QStringLiteral("MA Film"), { QStringLiteral("Portfolio") })),
    };
    return universities;
}

const University& universityOf(const QString& id)
{
    for (const University& u : catalogue())
        if (u.id == id)
            return u;
    throw std::runtime_error("no university " + id.toStdString());
}

AccommodationListing partnerListing(const QString& id)
{
    AccommodationListing listing;
    listing.id = id;
    listing.title = QStringLiteral("Room ") + id;
    listing.city = QStringLiteral("Manchester");
    listing.price = QStringLiteral("GBP 180/week");
    listing.listingUrl = QStringLiteral("https://partner.example/") + id;
    return listing;
}

const QStringList kListings { QStringLiteral("amber-1"), QStringLiteral("amber-2") };
const QStringList kStages { QStringLiteral("Planning"), QStringLiteral("Documents"), QStringLiteral("Submitted") };

QStringList checklistItems()
{
    QStringList items;
    for (const auto& [item, done] : StudentRecord::defaultArrivalChecklistStatus()) {
        items.append(item);
        if (items.size() == 2)
            break;
    }
    return items;
}

// Ana's record as far as the rounds change it; what a person expects of it, and what
// a desktop shows or the database stores, in one form so they compare as a whole.
struct Ana {
    struct Note {
        QString id;
        QString title;
        bool read = false;
    };
    std::set<QString> shortlist;
    std::set<QString> chosen; // universities with their course chosen
    std::set<QString> requested;
    std::set<QString> listings;
    bool marketing = false;
    std::map<QString, bool> ticked;
    QList<Note> notes; // newest first
    std::map<QString, QString> stages; // case id → stage

    std::string describe() const
    {
        std::ostringstream out;
        const auto list = [&out](const char* name, const std::set<QString>& ids) {
            out << name << ":";
            for (const QString& id : ids)
                out << " " << id.toStdString();
            out << "\n";
        };
        list("shortlist", shortlist);
        list("chosen", chosen);
        list("requested", requested);
        list("listings", listings);
        out << "marketing: " << marketing << "\nticked:";
        for (const auto& [item, done] : ticked)
            out << " " << done;
        out << "\ncases:";
        for (const auto& [id, stage] : stages)
            out << " " << id.toStdString() << "=" << stage.toStdString();
        out << "\nnotifications:";
        for (const std::string& note : sortedNotes())
            out << "\n  " << note;
        return out.str();
    }

    std::vector<std::string> sortedNotes() const
    {
        std::vector<std::string> out;
        for (const Note& n : notes)
            out.push_back(n.id.toStdString() + " " + n.title.toStdString() + (n.read ? " (read)" : ""));
        std::sort(out.begin(), out.end());
        return out;
    }

    bool operator==(const Ana& other) const
    {
        return shortlist == other.shortlist && chosen == other.chosen && requested == other.requested
            && listings == other.listings && marketing == other.marketing && ticked == other.ticked
            && stages == other.stages && sortedNotes() == other.sortedNotes();
    }

    const Note* note(const QString& id) const
    {
        const auto found = std::find_if(notes.begin(), notes.end(), [&](const Note& n) { return n.id == id; });
        return found == notes.end() ? nullptr : &*found;
    }
};

void PrintTo(const Ana& ana, std::ostream* out)
{
    *out << "\n" << ana.describe();
}

Ana seen(const StudentRecord& s)
{
    Ana out;
    out.shortlist = std::set<QString>(s.shortlistedUniversityIds.begin(), s.shortlistedUniversityIds.end());
    for (const auto& [universityId, slug] : s.selectedCourseByUniversity)
        out.chosen.insert(universityId);
    out.requested
        = std::set<QString>(s.applicationRequestUniversityIds.begin(), s.applicationRequestUniversityIds.end());
    out.listings = std::set<QString>(s.selectedAccommodationIds.begin(), s.selectedAccommodationIds.end());
    out.marketing = s.marketingOptIn;
    for (const QString& item : checklistItems()) {
        const bool* done = s.arrivalChecklist.find(item);
        out.ticked[item] = done && *done;
    }
    for (const StudentNotificationEntry& n : s.notifications)
        out.notes.append({ n.id, n.title, n.isRead });
    for (const StudentApplicationCase& c : s.applicationCases)
        out.stages[c.id] = c.stage;
    return out;
}

std::set<QString> texts(const Value& list)
{
    std::set<QString> out;
    if (list.isList())
        for (const Value& v : list.toList())
            out.insert(v.toText());
    return out;
}

// The stored document read as it is, without the store's reading rules.
Ana stored(const ValueMap& d)
{
    Ana out;
    out.shortlist = texts(d.value(QStringLiteral("shortlistedUniversityIds")));
    if (const Value& choices = d.value(QStringLiteral("selectedCourseByUniversity")); choices.isMap())
        for (const auto& [universityId, slug] : choices.toMap())
            out.chosen.insert(universityId);
    out.requested = texts(d.value(QStringLiteral("applicationRequestUniversityIds")));
    out.listings = texts(d.value(QStringLiteral("selectedAccommodationIds")));
    const Value& marketing = d.value(QStringLiteral("marketingOptIn"));
    out.marketing = marketing.isBool() && marketing.toBool();
    const Value& checklistValue = d.value(QStringLiteral("arrivalChecklist"));
    const ValueMap checklist = checklistValue.isMap() ? checklistValue.toMap() : ValueMap();
    for (const QString& item : checklistItems()) {
        const Value* done = checklist.find(item);
        out.ticked[item] = done && done->isBool() && done->toBool();
    }
    if (const Value& notes = d.value(QStringLiteral("notifications")); notes.isList())
        for (const Value& v : notes.toList()) {
            const StudentNotificationEntry n = StudentNotificationEntry::fromMap(v.toMap());
            out.notes.append({ n.id, n.title, n.isRead });
        }
    if (const Value& cases = d.value(QStringLiteral("applicationCases")); cases.isList())
        for (const Value& v : cases.toList()) {
            const StudentApplicationCase c = StudentApplicationCase::fromMap(v.toMap());
            out.stages[c.id] = c.stage;
        }
    return out;
}

// What the people expect: every step changes it the way its person meant, judged by
// what their desktop showed, in the order the writes reached the database.
struct Expectation {
    Ana ana;
    std::set<QString> metNotes; // every notification the round has come across

    // A choice keeps its university shortlisted, whoever removed it.
    void keepRules()
    {
        // A requested university keeps the course it was requested with, whatever a
        // desktop that did not know of the request changed.
        ana.chosen.insert(ana.requested.begin(), ana.requested.end());
        // A university with a chosen course, or one the student asked staff to apply
        // to, stays shortlisted.
        ana.shortlist.insert(ana.chosen.begin(), ana.chosen.end());
        ana.shortlist.insert(ana.requested.begin(), ana.requested.end());
        if (ana.notes.size() > kInboxCap)
            ana.notes.resize(kInboxCap);
    }

    // Notifications a desktop shows that the round has not met were added by a step:
    // they are the newest.
    void meet(const StudentRecord& shown)
    {
        QList<Ana::Note> added;
        for (const StudentNotificationEntry& n : shown.notifications)
            if (metNotes.insert(n.id).second)
                added.append({ n.id, n.title, n.isRead });
        ana.notes = added + ana.notes;
        keepRules();
    }
};

QString caseIdOf(const QString& universityId, const Ana& ana)
{
    return universityId + QStringLiteral("-")
        + (ana.chosen.count(universityId) ? universityOf(universityId).courses.first().slug()
                                          : QStringLiteral("application"));
}

// One step: what it does on its desktop, and what its person expects of it. A step
// that may rightly be refused says when: given the record as expected when the step's
// write reaches the database, `refusal` gives the words the person must then be told,
// or nothing when the step is stored.
struct Step {
    std::string what;
    std::function<QCoro::Task<>(VelmoraStore&)> run;
    std::function<void(Ana&)> expect;
    std::function<std::optional<std::string>(const Ana&)> refusal = [](const Ana&) { return std::nullopt; };
};

template <typename T> const T& pick(std::mt19937& random, const QList<T>& from)
{
    return from.at(qsizetype(std::uniform_int_distribution<qsizetype>(0, from.size() - 1)(random)));
}

Step studentStep(std::mt19937& random, const StudentRecord& shown)
{
    const Ana view = seen(shown);
    QStringList universities;
    for (const University& u : catalogue())
        universities.append(u.id);
    QStringList notes;
    QStringList unread;
    for (const Ana::Note& n : view.notes) {
        notes.append(n.id);
        if (!n.read)
            unread.append(n.id);
    }
    QStringList requestable;
    for (const QString& id : view.chosen)
        if (!view.requested.count(id))
            requestable.append(id);

    switch (std::uniform_int_distribution<int>(0, 7)(random)) {
    case 0: {
        const QString id = pick(random, universities);
        if (view.requested.count(id))
            return { "star a requested " + id.toStdString(),
                [id](VelmoraStore& s) { return s.toggleShortlistAndSync(kAna, id); }, [](Ana&) {} };
        const bool starred = view.shortlist.count(id);
        const bool hadChoice = view.chosen.count(id);
        return { (starred ? "unstar " : "star ") + id.toStdString(),
            [id](VelmoraStore& s) { return s.toggleShortlistAndSync(kAna, id); },
            [id, starred, hadChoice](Ana& ana) {
                if (!starred) {
                    ana.shortlist.insert(id);
                    return;
                }
                ana.shortlist.erase(id);
                if (hadChoice)
                    ana.chosen.erase(id);
            } };
    }
    case 1: {
        const QString id = pick(random, universities);
        const bool locked = view.requested.count(id);
        return { "choose the course at " + id.toStdString(),
            [id](VelmoraStore& s) {
                const University& u = universityOf(id);
                return s.saveCourseSelectionAndSync(u.courses.first(), kAna, u);
            },
            [id, locked](Ana& ana) {
                if (locked)
                    return;
                ana.shortlist.insert(id);
                ana.chosen.insert(id);
            } };
    }
    case 2: {
        const QString id = pick(random, kListings);
        const bool selected = view.listings.count(id);
        return { (selected ? "unselect " : "select ") + id.toStdString(),
            [id](VelmoraStore& s) { return s.toggleAccommodationSelectionAndSync(partnerListing(id), kAna); },
            [id, selected](Ana& ana) {
                if (selected)
                    ana.listings.erase(id);
                else
                    ana.listings.insert(id);
            } };
    }
    case 3: {
        const bool on = !view.marketing;
        return { on ? "marketing on" : "marketing off",
            [on](VelmoraStore& s) { return s.updateStudentMarketingPreferenceAndSync(kAna, on); },
            [on](Ana& ana) { ana.marketing = on; } };
    }
    case 4: {
        const QStringList items = checklistItems();
        const QString item = pick(random, items);
        const bool done = !view.ticked.at(item);
        return { (done ? "tick " : "untick ") + item.toStdString(),
            [item](VelmoraStore& s) { return s.toggleArrivalChecklistTaskAndSync(kAna, item); },
            [item, done](Ana& ana) { ana.ticked[item] = done; } };
    }
    case 5:
        if (!unread.isEmpty()) {
            const QString id = pick(random, unread);
            return { "read " + id.toStdString(),
                [id](VelmoraStore& s) { return s.markStudentNotificationReadAndSync(id, kAna); },
                [id](Ana& ana) {
                    for (Ana::Note& n : ana.notes)
                        if (n.id == id)
                            n.read = true;
                } };
        }
        [[fallthrough]];
    case 6:
        if (!notes.isEmpty()) {
            const QString id = pick(random, notes);
            return { "delete " + id.toStdString(),
                [id](VelmoraStore& s) { return s.deleteStudentNotificationAndSync(id, kAna); },
                [id](Ana& ana) { ana.notes.removeIf([&](const Ana::Note& n) { return n.id == id; }); } };
        }
        [[fallthrough]];
    default:
        if (requestable.isEmpty())
            return studentStep(random, shown);
        const QString id = pick(random, requestable);
        return { "request " + id.toStdString(),
            [id](VelmoraStore& s) {
                records::OrderedSet<QString> ids;
                ids.insert(id);
                return s.submitApplicationRequestsAndSync(kAna, ids);
            },
            // The request is for the course the student sees chosen, which stays chosen
            // with it, whatever another desktop did meanwhile. A requested university
            // without a case, its case deleted by staff among them, gets one with the
            // request.
            [id](Ana& ana) {
                ana.requested.insert(id);
                ana.chosen.insert(id);
                for (const QString& universityId : ana.requested) {
                    const QString caseId = caseIdOf(universityId, ana);
                    if (!ana.stages.count(caseId))
                        ana.stages[caseId] = QStringLiteral("Planning");
                }
            } };
    }
}

Step staffStep(std::mt19937& random, const StudentRecord& shown, int number)
{
    const QList<StudentApplicationCase>& cases = shown.applicationCases;
    const int kind = std::uniform_int_distribution<int>(0, 2)(random);
    if (kind == 0 || cases.isEmpty()) {
        const QString title = QStringLiteral("Word %1").arg(number);
        return { "notify " + title.toStdString(),
            [title](VelmoraStore& s) {
                return s.addStudentNotificationAndSync(
                    QStringLiteral("A word from your advisor."), QStringLiteral("General"), kAna, title);
            },
            [](Ana&) {} };
    }
    const StudentApplicationCase& shownCase = pick(random, cases);
    const QString id = shownCase.id;
    if (kind == 1) {
        StudentApplicationCase moved = shownCase;
        QStringList others = kStages;
        others.removeAll(moved.stage);
        moved.stage = pick(random, others);
        const QString stage = moved.stage;
        return { "move " + id.toStdString() + " to " + stage.toStdString(),
            [moved](VelmoraStore& s) { return s.updateApplicationCaseAndSync(kAna, moved); },
            // A case deleted meanwhile stays deleted, and the advisor is told so.
            [id, stage](Ana& ana) {
                if (ana.stages.count(id))
                    ana.stages[id] = stage;
            },
            [id](const Ana& ana) {
                return ana.stages.count(id) ? std::nullopt
                                            : std::optional<std::string>("deleted by someone else meanwhile");
            } };
    }
    return { "delete case " + id.toStdString(),
        [id](VelmoraStore& s) { return s.deleteApplicationCaseAndSync(id, kAna); },
        [id](Ana& ana) { ana.stages.erase(id); } };
}

// Who sits at the desktops of a round, and its seed.
struct Round {
    std::string name;
    std::vector<Person> people;
    unsigned seed;
    int earlierNotes = 0; // notifications stored before the round, oldest last
};

void PrintTo(const Round& round, std::ostream* out)
{
    *out << round.name;
}

// The rounds of the seeds "FIRST-LAST" (or one seed), each with one of the fixed
// rounds' sets of people, every other pair of them after earlier notifications.
std::vector<Round> seededRounds(const std::string& seeds)
{
    const std::vector<std::pair<std::string, std::vector<Person>>> tables {
        { "StudentOnTwoDesktops", { kStudent, kStudent } },
        { "StudentBesideAnAdvisor", { kStudent, kRowan } },
        { "StudentOnTwoDesktopsBesideAnAdvisor", { kStudent, kStudent, kRowan } },
        { "StudentBesideTwoAdvisors", { kStudent, kRowan, kAmy } },
    };
    const size_t dash = seeds.find('-');
    const unsigned first = unsigned(std::stoul(seeds.substr(0, dash)));
    const unsigned last = dash == std::string::npos ? first : unsigned(std::stoul(seeds.substr(dash + 1)));
    std::vector<Round> chosen;
    for (unsigned seed = first; seed <= last; ++seed) {
        const auto& [name, people] = tables[seed % tables.size()];
        const int earlierNotes = (seed / tables.size()) % 2 == 1 ? 20 + int(seed % 4) : 0;
        chosen.push_back({ name + std::to_string(seed), people, seed, earlierNotes });
    }
    return chosen;
}

std::vector<Round> rounds()
{
    if (const std::optional<std::string> seeds = programOption("seeds"))
        return seededRounds(*seeds);
    return {
        { "StudentOnTwoDesktops1", { kStudent, kStudent }, 1 },
        { "StudentOnTwoDesktops2", { kStudent, kStudent }, 2, 20 },
        { "StudentBesideAnAdvisor3", { kStudent, kRowan }, 3 },
        { "StudentBesideAnAdvisor4", { kStudent, kRowan }, 4, 22 },
        { "StudentOnTwoDesktopsBesideAnAdvisor5", { kStudent, kStudent, kRowan }, 5 },
        { "StudentOnTwoDesktopsBesideAnAdvisor6", { kStudent, kStudent, kRowan }, 6, 21 },
        { "StudentBesideTwoAdvisors7", { kStudent, kRowan, kAmy }, 7 },
        { "StudentBesideTwoAdvisors8", { kStudent, kRowan, kAmy }, 8, 23 },
    };
}

// Awaits a step: the sentence it was refused with, if it was.
std::optional<std::string> finish(QCoro::Task<> step)
{
    try {
        await(std::move(step));
    } catch (const std::exception& refused) {
        return std::string(refused.what());
    }
    return std::nullopt;
}

class StudentSaveRounds : public TwoDesktopsBase, public ::testing::TestWithParam<std::tuple<DatabaseKind, Round>> {
protected:
    StudentSaveRounds()
        : TwoDesktopsBase(std::get<0>(GetParam()))
    {
        connect(c);
        for (Desktop* desktop : { &a, &b, &c })
            desktop->store->universities = catalogue();
    }

    ~StudentSaveRounds() override
    {
        settle();
        c.store.reset();
    }

    void read(Desktop& desktop)
    {
        if (desktop.store->currentRole == UserRole::staff)
            await(desktop.store->loadStudentsFromCloud());
        else
            await(desktop.store->loadStudentFromCloud(kAna));
    }

    static const StudentRecord& shown(const Desktop& desktop)
    {
        const StudentRecord* record = desktop.store->findStudent(kAna);
        if (!record)
            throw std::runtime_error("the desktop holds no record of Ana");
        return *record;
    }

    void meetAll(Expectation& expected)
    {
        for (Desktop* desktop : desktops)
            expected.meet(shown(*desktop));
    }

    Desktop c;
    std::vector<Desktop*> desktops;
};

TEST_P(StudentSaveRounds, LeaveWhatThePeopleExpect)
{
    const Round& round = std::get<1>(GetParam());
    std::mt19937 random(round.seed);
    Desktop* all[] = { &a, &b, &c };
    for (size_t i = 0; i < round.people.size(); ++i)
        desktops.push_back(all[i]);

    a.signIn(kStudent);
    await(a.store->saveStudentToCloud(a.store->ensureStudent(kAna, { QStringLiteral("Ana Diaz"), {}, {}, {} })));
    Expectation expected;
    if (round.earlierNotes > 0) {
        a.signIn(kRowan);
        read(a);
        for (int i = 0; i < round.earlierNotes; ++i)
            await(a.store->addStudentNotificationAndSync(QStringLiteral("An earlier word."), QStringLiteral("General"),
                kAna, QStringLiteral("Earlier %1").arg(i)));
    }
    // What the round starts from, as the first desktop shows it.
    expected.ana = seen(shown(a));
    for (const Ana::Note& n : expected.ana.notes)
        expected.metNotes.insert(n.id);
    for (size_t i = 0; i < desktops.size(); ++i) {
        desktops[i]->signIn(round.people[i]);
        read(*desktops[i]);
    }

    std::vector<std::string> log;
    // A step's end: what its person expects of it when it was stored, or the sentence
    // it was refused with, which must be the one the record as expected calls for.
    const auto ended = [&](const Step& step, const std::optional<std::string>& refused, std::string& line) {
        const std::optional<std::string> due = step.refusal(expected.ana);
        if (refused)
            line += " (refused: " + *refused + ")";
        EXPECT_EQ(refused.has_value(), due.has_value()) << line;
        EXPECT_TRUE(!refused || !due || refused->find(*due) != std::string::npos) << line;
        if (!refused)
            step.expect(expected.ana);
    };
    const int steps = stepsPerRound();
    for (int number = 0; number < steps; ++number) {
        const size_t at = std::uniform_int_distribution<size_t>(0, desktops.size() - 1)(random);
        Desktop& desktop = *desktops[at];
        const bool student = round.people[at].role == UserRole::student;
        const Step step = student ? studentStep(random, shown(desktop)) : staffStep(random, shown(desktop), number);
        const bool hold = number + 1 < steps && std::uniform_int_distribution<int>(0, 2)(random) == 0;
        log.push_back(
            std::to_string(number) + " desktop " + std::to_string(at) + ": " + step.what + (hold ? " (held)" : ""));
        const size_t stepLine = log.size() - 1;
        if (!hold) {
            const std::optional<std::string> refusal = finish(step.run(*desktop.store));
            ended(step, refusal, log[stepLine]);
            expected.keepRules();
            meetAll(expected);
            continue;
        }

        // The step's first write waits until the next step has finished; a step that
        // writes nothing is not held.
        const auto gate = desktop.db->stopNext(Access::Write, kAnaDoc);
        QCoro::Task<> held = step.run(*desktop.store);
        ASSERT_TRUE(waitUntil([&] { return gate->reached() || held.isReady(); }));
        if (!gate->reached()) {
            gate->open();
            const std::optional<std::string> refusal = finish(std::move(held));
            ended(step, refusal, log[stepLine]);
            expected.keepRules();
            meetAll(expected);
            continue;
        }

        ++number;
        const size_t nextAt = std::uniform_int_distribution<size_t>(0, desktops.size() - 1)(random);
        Desktop& nextDesktop = *desktops[nextAt];
        const bool nextStudent = round.people[nextAt].role == UserRole::student;
        const Step next
            = nextStudent ? studentStep(random, shown(nextDesktop)) : staffStep(random, shown(nextDesktop), number);
        log.push_back(std::to_string(number) + " desktop " + std::to_string(nextAt) + ": " + next.what);
        const size_t nextLine = log.size() - 1;
        QCoro::Task<> nextRuns = next.run(*nextDesktop.store);
        if (&nextDesktop == &desktop) {
            // One desktop's saves of a student run in turn: the next waits for the held
            // one, whose write reaches the database first.
            gate->open();
            const std::optional<std::string> refusal = finish(std::move(held));
            const std::optional<std::string> nextRefusal = finish(std::move(nextRuns));
            ended(step, refusal, log[stepLine]);
            expected.keepRules();
            ended(next, nextRefusal, log[nextLine]);
        } else {
            const std::optional<std::string> nextRefusal = finish(std::move(nextRuns));
            // What the next step added was stored first: the held step's notifications
            // are newer, whatever the time they were made.
            expected.meet(shown(nextDesktop));
            gate->open();
            const std::optional<std::string> refusal = finish(std::move(held));
            ended(next, nextRefusal, log[nextLine]);
            expected.keepRules();
            ended(step, refusal, log[stepLine]);
        }
        expected.keepRules();
        meetAll(expected);
    }
    settle();

    std::string taken;
    for (const std::string& line : log)
        taken += line + "\n";
    const Ana inDatabase = stored(await(administrator->doc(kAnaDoc).get()).data);
    EXPECT_EQ(inDatabase, expected.ana) << "stored";
    for (size_t i = 0; i < desktops.size(); ++i) {
        read(*desktops[i]);
        const Ana reloaded = seen(shown(*desktops[i]));
        EXPECT_EQ(reloaded, expected.ana) << "desktop " << i << " after a reload";
    }
    if (HasFailure())
        ADD_FAILURE() << "steps:\n" << taken;
}

std::string roundName(const ::testing::TestParamInfo<std::tuple<DatabaseKind, Round>>& info)
{
    return std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Embedded, StudentSaveRounds,
    ::testing::Combine(::testing::Values(DatabaseKind::Embedded), ::testing::ValuesIn(rounds())), roundName);
INSTANTIATE_TEST_SUITE_P(Remote, StudentSaveRounds,
    ::testing::Combine(::testing::Values(DatabaseKind::Remote), ::testing::ValuesIn(rounds())), roundName);

} // namespace velmora::test::student_rounds
