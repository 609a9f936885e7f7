#pragma once

#include "app/records/event_webinar_record.h"
#include "app/shell/machinery/velmora_scope.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <map>

class QLabel;
class QLineEdit;
class QPushButton;

namespace velmora {

class AdaptiveWrapGrid;
class HeroSummary;
class SectionCard;

// A link of a built-in guide.
struct ResourceLink {
    QString label;
    QString url;
};

// One guide of the built-in knowledge base.
struct KnowledgeArticle {
    QString id;
    QString category;
    QString title;
    QString summary;
    QStringList bullets;
    QList<ResourceLink> links;
};

// The seven guides, in display order. The visa guide links to the official visa page
// of the deployment settings.
QList<KnowledgeArticle> knowledgeBase();
// The guides whose title, category, summary or one of whose bullets, lower-cased,
// holds the query trimmed and lower-cased; all of them for an empty query.
QList<KnowledgeArticle> matchingGuides(const QString& query);

// One numbered step: the number on a dark teal tile beside a title and a description.
class SupportStep : public QWidget {
    Q_OBJECT

public:
    SupportStep(const QString& number, const QString& title, const QString& description, QWidget* parent = nullptr);
};

// One event of the hub: what, when and where, the places booked and the button that
// books or releases the student's place. Its state changes in place.
class SupportEventCard : public QWidget {
    Q_OBJECT

public:
    explicit SupportEventCard(const EventWebinarRecord& event, QWidget* parent = nullptr);

    const QString& eventId() const { return eventId_; }
    void setState(int booked, qint64 capacity, bool isBooked, bool busy);
    QPushButton* bookButton() const { return book_; }
    QLabel* countPill() const { return count_; }

signals:
    void toggleRequested(const QString& eventId);

private:
    QString eventId_;
    QString eventTitle_;
    QLabel* count_;
    QPushButton* book_;
};

// The student's "Support" page body: the private chat with staff, the visa steps, the
// open support cases, the searchable guides, the upcoming events with booking and, on
// wide windows, the way into the community. It scrolls by itself and has no app bar.
//
// Booking and opening the chat are guarded: their buttons stay disabled while they
// run and a failure shows its text. Places booked are the store's count for the event,
// so other students' bookings count in a student's session too.
class StudentSupportHub : public QWidget, public StoreView {
    Q_OBJECT

public:
    static constexpr int kListedEvents = 6;

    explicit StudentSupportHub(QString email, QWidget* parent = nullptr);

    void refresh() override;

    HeroSummary* hero() const { return hero_; }
    QPushButton* chatButton() const { return chat_; }
    QLabel* openCasesPill() const { return casesPill_; }
    AdaptiveWrapGrid* caseGrid() const { return caseGrid_; }
    QLabel* noCasesText() const { return noCases_; }
    QLineEdit* guideSearch() const { return search_; }
    // The ids of the guides on show, in order.
    QStringList shownGuideIds() const { return shownGuides_; }
    QLabel* noGuideText() const { return noGuide_; }
    QList<SupportEventCard*> eventCards() const { return eventOrder_; }
    SupportEventCard* eventCard(const QString& eventId) const;
    QLabel* noEventsText() const { return noEvents_; }
    SectionCard* communitySection() const { return community_; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshCases(VelmoraStore& store);
    void refreshGuides();
    void refreshEvents(VelmoraStore& store);
    void applyWidth();
    QCoro::Task<> openStaffChat();
    QCoro::Task<> toggleBooking(QString eventId);
    void openCommunity();

    QString email_;
    QString query_;
    HeroSummary* hero_;
    QPushButton* chat_;
    QLabel* casesPill_;
    AdaptiveWrapGrid* caseGrid_;
    QLabel* noCases_;
    QStringList caseKeys_;
    QLineEdit* search_;
    AdaptiveWrapGrid* guideGrid_;
    QLabel* noGuide_;
    QStringList shownGuides_;
    bool guidesShown_ = false;
    AdaptiveWrapGrid* eventGrid_;
    QLabel* noEvents_;
    std::map<QString, SupportEventCard*> events_;
    QList<SupportEventCard*> eventOrder_;
    QStringList eventKeys_;
    QSet<QString> busyEvents_;
    SectionCard* community_;
};

} // namespace velmora
