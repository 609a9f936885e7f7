#pragma once

#include "app/shell/kit/elided_button.h"

#include <QList>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QButtonGroup;
class QComboBox;
class QScrollArea;
class QVBoxLayout;

namespace velmora {

class FlowLayout;
class InfoChip;
class StatusBanner;

// A link of the built-in guides: its label and the key of its address among the
// deployment's official guide links.
struct GuideLink {
    QString label;
    QString key;
};

struct TravelCardOption {
    QString name;
    QString description;
    QStringList steps;
    QList<GuideLink> links;
    QString coverage; // empty for local travel cards
    QString saving;
};

struct TravelRegionGuide {
    QString region;
    QString operatorName;
    QString summary;
    QString payment;
    QList<TravelCardOption> cards;
};

struct PostArrivalSupportItem {
    QString title;
    QString description;
    QStringList steps;
    QList<GuideLink> links;
};

// The built-in guides, in display order.
const QList<TravelRegionGuide>& travelRegionGuides();
const QList<TravelCardOption>& railcardOptions();
const QList<PostArrivalSupportItem>& postArrivalSupportItems();
// The region's guide, or London's when no region has exactly that name.
const TravelRegionGuide& travelGuideFor(const QString& region);
// Every guide-link key the page reads.
QStringList postArrivalGuideKeys();

// Opens a guide link outside the application. An address that is missing, unreadable or
// not http or https, or that the launcher refuses, shows "Could not open the link right
// now." while `from` is on screen.
QCoro::Task<> openGuideLink(QWidget* from, QString key);

// An outlined button opening one guide link; a narrow card cuts its label short.
class GuideLinkButton : public ElidedButton {
    Q_OBJECT

public:
    explicit GuideLinkButton(const GuideLink& link, QWidget* parent = nullptr);
    const QString& key() const { return key_; }

private:
    QString key_;
};

// The student's guide to life in the UK after arrival: travel cards by region or
// railcards, and six arrival topics, each of which can ask staff for help.
class PostArrivalSupportPage : public QWidget {
    Q_OBJECT

public:
    explicit PostArrivalSupportPage(QString studentEmail, QWidget* parent = nullptr);

    QComboBox* regionMenu() const { return regionMenu_; }
    QPushButton* travelCardsSegment() const { return travelSegment_; }
    QPushButton* railcardsSegment() const { return railSegment_; }
    StatusBanner* banner() const { return banner_; }
    QWidget* operatorChips() const { return chips_; }
    // The option cards shown now, each with the "optionName" property.
    QList<QWidget*> optionCards() const { return optionCards_; }
    // The topic cards, each with the "topicTitle" property.
    QList<QWidget*> topicCards() const { return topicCards_; }
    QScrollArea* scrollArea() const { return scroll_; }

private:
    void showTravel();
    QCoro::Task<> askForHelp(QPushButton* button, PostArrivalSupportItem topic);

    QString studentEmail_;
    QScrollArea* scroll_;
    QComboBox* regionMenu_;
    QButtonGroup* modes_;
    QPushButton* travelSegment_;
    QPushButton* railSegment_;
    StatusBanner* banner_;
    QWidget* chips_;
    InfoChip* operatorChip_;
    InfoChip* paymentChip_;
    QVBoxLayout* optionColumn_;
    QList<QWidget*> optionCards_;
    QList<QWidget*> topicCards_;
};

} // namespace velmora
