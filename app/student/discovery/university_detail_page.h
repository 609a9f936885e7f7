#pragma once

#include "app/records/accommodation_listing.h"
#include "app/records/university.h"
#include "app/shell/machinery/screen_page.h"
#include "app/shell/machinery/velmora_scope.h"

#include <QFrame>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace velmora {

class HeroSummary;
class InfoChip;
class StatusBanner;
class ExternalResourceButton;

// The courses a course query finds at one university: the matches in catalogue order
// (every course for an empty query) and up to four similar courses anchored on the
// first match (none for an empty query).
struct UniversityCourseResults {
    QList<Course> matches;
    QList<Course> similar;
};
UniversityCourseResults resolveUniversityCourseResults(const QList<Course>& courses, const QString& query);

// The line above the course cards for a settled query; empty for an empty query.
QString universityCourseResultLine(const QString& query, int matches, int shown);

// Where a course's "official course page" button leads: its own page when that is an
// official one, otherwise a web search for the course at the university.
QString officialCourseLink(const University& university, const Course& course);

// A plain row of a list: a title over a subtitle, a trailing text, and a tap action;
// pressable from the keyboard as a button named by its title.
class ListingTile : public QFrame {
    Q_OBJECT

public:
    ListingTile(const QString& title, const QString& subtitle, const QString& trailing, QWidget* parent = nullptr);

signals:
    void activated();
};

// One catalogue university shown to a student: its summary, the save and consultation
// actions, a searchable window of its courses with the student's course choice, and the
// published listings linked to it. The university is looked up again by id on every
// refresh, so a re-published catalogue shows at once; the copy it has stays when the
// id no longer resolves. Search text, course window and scroll survive refreshes.
class UniversityDetailPage : public ScreenPage, public StoreView {
    Q_OBJECT

public:
    static constexpr int kCourseWindowStep = 18;
    static constexpr int kDebounceMillis = 220;

    UniversityDetailPage(
        VelmoraStore& store, QString email, University university, QString courseQuery, QWidget* parent = nullptr);

    void refresh() override;

    const QString& email() const { return email_; }
    const University& university() const { return university_; }
    const QString& initialCourseQuery() const { return initialQuery_; }
    const QString& courseQuery() const { return query_; }
    int courseWindow() const { return window_; }

    HeroSummary* hero() const { return hero_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* bookButton() const { return book_; }
    QLineEdit* searchField() const { return search_; }
    QLabel* resultLine() const { return resultLine_; }
    QPushButton* loadMoreButton() const { return loadMore_; }
    QLabel* tryAnotherText() const { return tryAnother_; }
    QLabel* similarHeading() const { return similarHeading_; }
    StatusBanner* choiceBanner() const { return choiceBanner_; }
    StatusBanner* lockedBanner() const { return lockedBanner_; }
    // The course cards on screen, matches first, then the similar ones.
    struct CourseCard {
        Course course;
        QFrame* box = nullptr;
        QPushButton* select = nullptr;
        QPushButton* source = nullptr;
        InfoChip* chip = nullptr;
        bool similar = false;
    };
    const QList<CourseCard>& courseCards() const { return cards_; }
    QList<ListingTile*> listingTiles() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    const UniversityCourseResults& courseResults();
    void drawCourses();
    void addCourseCard(const Course& course, bool similar);
    void updateCourseCard(CourseCard& card);
    void drawListings();
    void settleQuery();
    QCoro::Task<> toggleSave();
    QCoro::Task<> selectCourse(Course course);
    QCoro::Task<> openCourseSource(Course course);
    void openConsultation();

    VelmoraStore& store_;
    QString email_;
    University university_;
    QString initialQuery_;
    QString query_;
    int window_ = kCourseWindowStep;
    QTimer* debounce_;

    struct ResultsKey {
        quint64 revision = 0;
        QString universityId;
        QString query; // lower-cased
        bool operator==(const ResultsKey&) const = default;
    };
    std::optional<ResultsKey> resultsKey_;
    UniversityCourseResults results_;
    std::optional<ResultsKey> drawnKey_;
    int drawnWindow_ = 0;
    QString drawnListings_;

    HeroSummary* hero_;
    QLabel* note_;
    StatusBanner* choiceBanner_;
    StatusBanner* lockedBanner_;
    InfoChip* accommodationChip_;
    InfoChip* visaChip_;
    QPushButton* save_;
    QPushButton* book_;
    ExternalResourceButton* official_;
    QLineEdit* search_;
    QLabel* resultLine_;
    QVBoxLayout* cardsColumn_;
    QPushButton* loadMore_;
    QLabel* tryAnother_;
    QLabel* similarHeading_;
    QVBoxLayout* similarColumn_;
    QVBoxLayout* listingsColumn_;
    QLabel* listingsEmpty_;
    QList<CourseCard> cards_;
    bool saving_ = false;
    bool selecting_ = false;
};

} // namespace velmora
