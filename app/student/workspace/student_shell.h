#pragma once

#include "app/shell/machinery/velmora_scope.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QBoxLayout;
class QLabel;
class QMenu;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace velmora {

class EmailVerificationCard;
class StudentNavigationBar;

// The entries of the narrow shell's More menu, in menu order.
enum class StudentMoreAction { consultation, chat, community, ukLife, support };

// The root screen of a signed-in student for one address (trimmed, lower case): the app
// bar with the notification badge, the profile button and the More menu (narrow) or
// the address pill (wide), the e-mail verification card, the tab pages and the bottom
// navigation bar.
//
// Narrow windows (below 760) have four tabs, Home, Explore, Stay and Documents, all
// made together and kept while the layout lasts, so their view state survives a switch
// of tab. Wide windows have seven, Home, Explore, Consult, Documents, Stay, UK Life and
// Support, of which only the shown one exists. One selected index serves both sets; it
// shows Home while it lies beyond the current set and is kept for when the set grows.
//
// The selected tab is remembered per address for the run (StudentTabMemory) and under
// "student-shell-tab-" + address on the navigation page that holds the shell, which
// wins while that page lives.
class StudentShell : public QWidget, public StoreView {
    Q_OBJECT

public:
    // What asks the store for the catalogue; tests count the requests.
    using CatalogRequest = std::function<void(VelmoraStore&)>;

    explicit StudentShell(QString email, QWidget* parent = nullptr);
    ~StudentShell() override;

    const QString& email() const { return email_; }
    void refresh() override;

    // Selects a tab (not checked against the tab count), remembers it and, after the
    // next frame and while the shell is shown, asks for the catalogue when that tab
    // shows it: Explore, Stay or UK Life wide (1, 4, 5), Explore or Stay narrow (1, 2).
    void openTab(int index);
    // Pushes the page of a More-menu entry.
    void openMoreAction(StudentMoreAction action);
    void openProfile();
    void openNotifications();
    void openConsultation();
    void openCommunity();

    void setCatalogRequest(CatalogRequest request) { catalogRequest_ = std::move(request); }

    bool isNarrowLayout() const { return narrow_; }
    int selectedIndex() const { return selected_; }
    int shownIndex() const;
    QStringList tabLabels() const;
    // The page of the shown tab.
    QWidget* shownPage() const;
    // Every tab page that exists now: four on narrow windows, one on wide ones.
    QList<QWidget*> pages() const;

    StudentNavigationBar* navigationBar() const { return navigation_; }
    EmailVerificationCard* verificationCard() const { return verification_; }
    QToolButton* notificationsButton() const { return notifications_; }
    QLabel* badge() const { return badge_; }
    QToolButton* profileButton() const { return profile_; }
    QToolButton* moreButton() const { return more_; }
    QMenu* moreMenu() const { return moreMenu_; }
    QLabel* emailPill() const { return emailPill_; }
    QWidget* appBar() const { return appBar_; }

    static QString pageStorageKey(const QString& email);
    // The badge text of a count: nothing at 0, the count up to 9, else "9+".
    static QString badgeText(int count);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void firstResolve();
    void applyLayout();
    // Wide windows: the card heads the shown page's scrolling body and scrolls away with
    // it. Narrow windows, and before the page it heads goes: above the pages.
    void placeVerificationCard();
    void parkVerificationCard();
    void moveVerificationCard(QBoxLayout* into, int index);
    void putNavigationLastInTabOrder();
    void buildPages();
    void showWidePage(int index);
    QWidget* makePage(int index);
    void refreshPage(QWidget* page);
    void scheduleCatalogLoad();
    void maybeLoadCatalog();
    QWidget* route() const;

    QString email_;
    int selected_ = 0;
    bool resolved_ = false;
    bool built_ = false;
    bool narrow_ = false;
    bool catalogCheckQueued_ = false;
    CatalogRequest catalogRequest_;

    QWidget* appBar_;
    QToolButton* notifications_;
    QLabel* badge_;
    QToolButton* profile_;
    QToolButton* more_;
    QMenu* moreMenu_;
    QLabel* emailPill_;
    EmailVerificationCard* verification_;
    bool verificationShown_ = false;
    QVBoxLayout* bodyLayout_;
    QStackedWidget* narrowPages_ = nullptr;
    QWidget* widePage_ = nullptr;
    int widePageIndex_ = -1;
    StudentNavigationBar* navigation_;
};

// The bottom navigation bar: one destination per tab, the shown one selected.
class StudentNavigationBar : public QWidget {
    Q_OBJECT

public:
    explicit StudentNavigationBar(QWidget* parent = nullptr);

    void setDestinations(const QStringList& labels);
    void setSelected(int index);
    int selected() const { return selected_; }
    QList<QToolButton*> buttons() const { return buttons_; }
    QToolButton* button(const QString& label) const;

signals:
    void destinationSelected(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QToolButton*> buttons_;
    int selected_ = -1;
};

} // namespace velmora
