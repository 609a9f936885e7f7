/*
 * Hosts the student workspace: an app bar with a notification badge, a profile button, an overflow
 * menu and an e-mail pill, then an e-mail verification card, a body of tab pages and a bottom
 * navigation bar. Window width picks the layout. A narrow window builds all four narrow pages at
 * once in a stacked widget, while a wide one builds only the shown page and replaces it on each
 * tab change. The selected tab is kept per e-mail in StudentTabMemory and as a property on the
 * navigator's route page, and both are read once on the first refresh. Until that first refresh
 * has built the pages, resizes do nothing, and catalogue loading is deferred to a zero-delay timer
 * after each tab change.
 */
#include "app/student/workspace/student_shell.h"

#include "app/student/workspace/document_support_page.h"

#include "app/student/discovery/accommodation_page.h"
#include "app/student/discovery/post_arrival_support_page.h"

#include "app/shell/kit/accessibility.h"
#include "app/shell/kit/elided_label.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/window_width.h"
#include "app/shell/machinery/dialog_sizing.h"
#include "app/shell/machinery/navigator.h"
#include "app/shell/machinery/notices.h"
#include "app/shell/machinery/screen_lifetime.h"
#include "app/store/velmora_store.h"
#include "app/student/discovery/student_community_page.h"
#include "app/student/workspace/consultation_page.h"
#include "app/student/workspace/explore_tab.h"
#include "app/student/workspace/home_tab.h"
#include "app/student/workspace/standalone_route.h"
#include "app/student/workspace/student_chat_page.h"
#include "app/student/workspace/student_notifications_page.h"
#include "app/student/workspace/student_profile_page.h"
#include "app/student/workspace/student_support_hub.h"
#include "app/student/workspace/student_tab_memory.h"
#include "app/student/workspace/verification_card.h"
#include "app/student/workspace/workspace_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Positions matter: selected_ indexes this list, and the shell hard-codes indices, for example 1
// for Explore and 3 for Documents, which match in both lists, while index 2 is Stay here but
// Consult when wide.
const QStringList kNarrowTabs
    = { QStringLiteral("Home"), QStringLiteral("Explore"), QStringLiteral("Stay"), QStringLiteral("Documents") };
const QStringList kWideTabs = { QStringLiteral("Home"), QStringLiteral("Explore"), QStringLiteral("Consult"),
    QStringLiteral("Documents"), QStringLiteral("Stay"), QStringLiteral("UK Life"), QStringLiteral("Support") };

// Picks the icon by exact label; any label not matched above, "Support" included, gets the
// support-agent icon.
AnyIcon tabIcon(const QString& label)
{
    if (label == QLatin1String("Home"))
        return Icon::Home;
    if (label == QLatin1String("Explore"))
        return WorkspaceIcon::TravelExplore;
    if (label == QLatin1String("Consult"))
        return Icon::Calendar;
    if (label == QLatin1String("Documents"))
        return Icon::Folder;
    if (label == QLatin1String("Stay"))
        return WorkspaceIcon::Apartment;
    if (label == QLatin1String("UK Life"))
        return WorkspaceIcon::City;
    return Icon::SupportAgent;
}

// Builds an unparented, auto-raised 24-pixel app bar icon button; the layout or a child that is
// added to it later takes ownership.
QToolButton* appBarButton(AnyIcon icon, const QString& tooltip, const QString& name)
{
    auto* button = new QToolButton;
    button->setObjectName(name);
    nameIconButton(button, tooltip);
    button->setIcon(makeAnyIcon(icon, theme::color(theme::kInk)));
    button->setIconSize(QSize(24, 24));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

StudentShell::StudentShell(QString email, QWidget* parent)
    : QWidget(parent)
    , email_(std::move(email))
    , catalogRequest_([](VelmoraStore& store) {
        // The catalogue load is handed to store.detach with a label rather than awaited, so tab
        // switches never wait on it.
        store.detach(store.ensureCatalogLoaded(), QStringLiteral("Student workspace catalogue"));
    })
    , appBar_(new QWidget(this))
    , notifications_(appBarButton(WorkspaceIcon::Bell, QStringLiteral("Notifications"), "notificationsButton"))
    , badge_(new QLabel(notifications_))
    , profile_(appBarButton(WorkspaceIcon::Account, QStringLiteral("Profile"), "profileButton"))
    , more_(appBarButton(WorkspaceIcon::Menu, QStringLiteral("More"), "moreButton"))
    , moreMenu_(new QMenu(more_))
    , emailPill_(new ElidedLabel(email_))
    , verification_(new EmailVerificationCard)
    , bodyLayout_(new QVBoxLayout)
    , navigation_(new StudentNavigationBar)
{
    setObjectName(QStringLiteral("studentShell"));
    setAttribute(Qt::WA_StyledBackground);

    appBar_->setObjectName(QStringLiteral("studentAppBar"));
    auto* bar = new QHBoxLayout(appBar_);
    bar->setContentsMargins(20, 0, 12, 0);
    bar->setSpacing(6);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    auto* title = theme::label(QStringLiteral("Velmora"), theme::TextRole::TitleLarge);
    title->setObjectName(QStringLiteral("shellTitle"));
    auto* subtitle = theme::label(QStringLiteral("Student workspace"), theme::TextRole::BodySmall);
    subtitle->setObjectName(QStringLiteral("shellSubtitle"));
    titles->addStretch(1);
    titles->addWidget(title);
    titles->addWidget(subtitle);
    titles->addStretch(1);
    bar->addLayout(titles, 1);
    bar->addWidget(notifications_);
    bar->addWidget(profile_);
    bar->addWidget(more_);
    bar->addWidget(emailPill_, 0, Qt::AlignVCenter);

    badge_->setObjectName(QStringLiteral("notificationBadge"));
    badge_->setAlignment(Qt::AlignCenter);
    badge_->setStyleSheet(QStringLiteral("QLabel { background: #B3261E; color: white; border-radius: 8px; "
                                         "font-size: 10px; font-weight: 700; padding: 0 4px; }"));
    badge_->setMinimumSize(16, 16);
    // Hidden until refresh finds at least one unread item.
    badge_->hide();
    notifications_->setMinimumSize(40, 40);

    emailPill_->setObjectName(QStringLiteral("emailPill"));
    // A long address ends in an ellipsis rather than holding the window wide.
    emailPill_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    emailPill_->setStyleSheet(QStringLiteral("QLabel { background: #F6F1E7; color: #16302B; border: 1px solid #EBE4D5; "
                                             "border-radius: 14px; padding: 4px 12px; }"));
    theme::keepPillRounded(emailPill_, 14);

    more_->setPopupMode(QToolButton::InstantPopup);
    more_->setMenu(moreMenu_);
    moreMenu_->setObjectName(QStringLiteral("moreMenu"));
    // Each entry becomes one menu action; the action value is copied into the lambda so each
    // connection keeps its own entry.
    const struct {
        StudentMoreAction action;
        QString caption;
        AnyIcon icon;
    } entries[] = {
        { StudentMoreAction::consultation, QStringLiteral("Consultation booking"), Icon::Calendar },
        { StudentMoreAction::chat, QStringLiteral("Chat"), WorkspaceIcon::ChatBubble },
        { StudentMoreAction::community, QStringLiteral("Community"), WorkspaceIcon::Group },
        { StudentMoreAction::ukLife, QStringLiteral("UK Life"), WorkspaceIcon::City },
        { StudentMoreAction::support, QStringLiteral("Support"), Icon::SupportAgent },
    };
    for (const auto& entry : entries) {
        QAction* action = moreMenu_->addAction(makeAnyIcon(entry.icon, theme::color(theme::kInk)), entry.caption);
        const StudentMoreAction which = entry.action;
        connect(action, &QAction::triggered, this, [this, which] { openMoreAction(which); });
    }

    connect(notifications_, &QToolButton::clicked, this, &StudentShell::openNotifications);
    connect(profile_, &QToolButton::clicked, this, &StudentShell::openProfile);
    connect(navigation_, &StudentNavigationBar::destinationSelected, this, &StudentShell::openTab);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(appBar_);
    layout->addWidget(verification_);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(bodyLayout_, 1);
    layout->addWidget(navigation_);
    // Hidden until refresh learns whether the current user's address is verified.
    verification_->hide();
}

StudentShell::~StudentShell() = default;

QString StudentShell::pageStorageKey(const QString& email)
{
    // The e-mail is appended, so each student signed in on the same route keeps their own tab.
    return QStringLiteral("student-shell-tab-") + email;
}

QString StudentShell::badgeText(int count)
{
    // Zero or a negative count gives an empty string, which refresh treats as "hide the badge"; 7
    // gives "7" and 10 or more gives "9+".
    if (count <= 0)
        return QString();
    return count > 9 ? QStringLiteral("9+") : QString::number(count);
}

QWidget* StudentShell::route() const
{
    // The navigation page that holds the shell: its properties are the route's storage.
    for (QWidget* w = const_cast<StudentShell*>(this); w; w = w->parentWidget()) {
        if (qobject_cast<Navigator*>(w->parentWidget()))
            return w;
    }
    return nullptr;
}

// Order matters: the memory's recollection comes first, then a valid route property overrides it
// and is written back to the memory. A property is valid only if it is an Int or LongLong in
// 0..INT_MAX. A stored 5 is kept even though the narrow list has four tabs; shownIndex then falls
// back to 0 without losing it.
void StudentShell::firstResolve()
{
    resolved_ = true;
    if (StudentTabMemory* memory = StudentTabMemory::of(this))
        selected_ = memory->recall(email_).value_or(0);
    if (QWidget* page = route()) {
        const QVariant stored = page->property(pageStorageKey(email_).toUtf8().constData());
        const auto type = stored.metaType().id();
        if ((type == QMetaType::Int || type == QMetaType::LongLong) && stored.toLongLong() >= 0
            && stored.toLongLong() <= std::numeric_limits<int>::max()) {
            selected_ = stored.toInt();
            if (StudentTabMemory* memory = StudentTabMemory::of(this))
                memory->remember(email_, selected_);
        }
    }
    scheduleCatalogLoad();
}

void StudentShell::refresh()
{
    VelmoraStore& store = VelmoraScope::of(this);
    // Resolving before the first applyLayout makes the first build show the remembered tab rather
    // than tab 0.
    if (!resolved_)
        firstResolve();
    applyLayout();

    // Notifications and live updates count together, so 6 + 5 shows "9+"; the badge sits 2 pixels
    // in from the bell button's top-right corner.
    const QString text = badgeText(store.unreadNotificationCount(email_) + store.unreadLiveUpdateCount(email_));
    badge_->setText(text);
    badge_->setVisible(!text.isEmpty());
    if (!text.isEmpty()) {
        badge_->adjustSize();
        badge_->move(notifications_->width() - badge_->width() - 2, 2);
    }
    // Cached because moveVerificationCard restores this visibility after each move between
    // layouts.
    verificationShown_ = !store.currentUserEmailVerified();
    verification_->setVisible(verificationShown_);
}

void StudentShell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Before the first refresh there are no pages to lay out.
    if (built_)
        applyLayout();
}

int StudentShell::shownIndex() const
{
    const int count = int((narrow_ ? kNarrowTabs : kWideTabs).size());
    // An out-of-range selection, such as 5 in a narrow window, shows tab 0 but leaves selected_
    // alone, so widening the window brings tab 5 back.
    return selected_ >= 0 && selected_ < count ? selected_ : 0;
}

QStringList StudentShell::tabLabels() const
{
    return narrow_ ? kNarrowTabs : kWideTabs;
}

QWidget* StudentShell::shownPage() const
{
    if (narrow_)
        return narrowPages_ ? narrowPages_->currentWidget() : nullptr;
    return widePage_;
}

QList<QWidget*> StudentShell::pages() const
{
    QList<QWidget*> result;
    // Narrow gives every stacked page; wide gives the one live page, or nothing before it is made.
    if (narrow_ && narrowPages_) {
        for (int i = 0; i < narrowPages_->count(); ++i)
            result.append(narrowPages_->widget(i));
    } else if (widePage_) {
        result.append(widePage_);
    }
    return result;
}

void StudentShell::applyLayout()
{
    // Pages are rebuilt only on the first call or when the window crosses the narrow threshold;
    // otherwise only the bar, card and selection are updated.
    const bool narrow = isNarrowWindow(this);
    if (!built_ || narrow != narrow_) {
        narrow_ = narrow;
        buildPages();
        built_ = true;
    }
    appBar_->setFixedHeight(narrow_ ? 68 : 72);
    more_->setVisible(narrow_);
    emailPill_->setVisible(!narrow_);
    // The card is given the window's width, not the shell's, along with the layout mode.
    verification_->setWindowWidth(int(dialog_sizing::windowSize(this).width()), narrow_);

    const int shown = shownIndex();
    if (narrow_)
        narrowPages_->setCurrentIndex(shown);
    else
        showWidePage(shown);
    placeVerificationCard();
    navigation_->setSelected(shown);
    // Rerun after every layout, because new pages add their controls at the end of the Tab order.
    putNavigationLastInTabOrder();
}

namespace {

// The column of a page's own scrolling body: the outermost scroll area under the page
// whose content is laid out in a column.
QBoxLayout* scrollingColumn(QWidget* page)
{
    // findChildren order decides which column wins; scroll areas inside another scroll area and
    // those without a content widget are skipped.
    for (QScrollArea* area : page->findChildren<QScrollArea*>()) {
        bool nested = false;
        for (QWidget* up = area->parentWidget(); up && up != page; up = up->parentWidget())
            nested = nested || qobject_cast<QScrollArea*>(up);
        if (nested || !area->widget())
            continue;
        if (auto* column = qobject_cast<QBoxLayout*>(area->widget()->layout()))
            return column;
    }
    return nullptr;
}

// Takes a widget out of the layout that holds it, before another layout takes it.
void releaseFromLayout(QWidget* widget)
{
    // Only layouts of the direct parent are searched, which is where insertWidget put the card.
    if (QWidget* holder = widget->parentWidget(); holder && holder->layout())
        holder->layout()->removeWidget(widget);
}

} // namespace

void StudentShell::placeVerificationCard()
{
    // When wide, the card becomes the first item of the page's own scrolling column, so it scrolls
    // away with the content and needs no margins of its own.
    if (QBoxLayout* column = narrow_ || !widePage_ ? nullptr : scrollingColumn(widePage_)) {
        moveVerificationCard(column, 0);
        verification_->setContentsMargins(0, 0, 0, 0);
        return;
    }
    parkVerificationCard();
    // Above the pages it keeps to the shown page's column: the page's side margins, and
    // a gap under the app bar.
    QBoxLayout* column = shownPage() ? scrollingColumn(shownPage()) : nullptr;
    const QMargins page = column ? column->contentsMargins() : QMargins(16, 0, 16, 0);
    verification_->setContentsMargins(page.left(), 8, page.right(), 0);
}

void StudentShell::parkVerificationCard()
{
    // Index 1 is directly under the app bar in the shell's own layout (app bar, card, body,
    // navigation).
    moveVerificationCard(static_cast<QBoxLayout*>(layout()), 1);
}

void StudentShell::moveVerificationCard(QBoxLayout* into, int index)
{
    // Already in place: nothing is moved, so there is no relayout.
    if (into->indexOf(verification_) == index)
        return;
    releaseFromLayout(verification_);
    into->insertWidget(index, verification_);
    // Moving into another widget's layout reparents the card, and Qt hides a reparented widget, so
    // its visibility is set again.
    verification_->setVisible(verificationShown_);
}

void StudentShell::putNavigationLastInTabOrder()
{
    // Controls join the window's Tab order as they are made, and the pages are made after
    // the bottom bar: its destinations are put back after the shell's last control, so
    // that Tab reads the app bar, the card, the page and then the bar, and Shift+Tab the
    // other way round.
    QWidget* last = nullptr;
    // Walks the focus chain forward from the shell until it wraps back to the shell or the window,
    // keeping the last Tab-focusable, unproxied descendant that lies outside the bottom bar.
    for (QWidget* w = nextInFocusChain(); w != this && w != window(); w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && isAncestorOf(w)
            && !navigation_->isAncestorOf(w))
            last = w;
    }
    if (!last)
        return;
    QWidget* previous = last;
    for (QToolButton* destination : navigation_->buttons()) {
        QWidget::setTabOrder(previous, destination);
        previous = destination;
    }
}

void StudentShell::buildPages()
{
    // A switch of layout discards the pages of the other one with their view state.
    parkVerificationCard();
    // The card is parked first because a page holding it in its column would delete it along with
    // the page.
    delete narrowPages_;
    narrowPages_ = nullptr;
    delete widePage_;
    widePage_ = nullptr;
    widePageIndex_ = -1;
    navigation_->setDestinations(tabLabels());
    if (narrow_) {
        narrowPages_ = new QStackedWidget;
        narrowPages_->setObjectName(QStringLiteral("narrowPages"));
        bodyLayout_->addWidget(narrowPages_);
        // All four narrow pages are made and refreshed now; when wide, none is made here, and
        // applyLayout's showWidePage makes the shown one.
        for (int i = 0; i < kNarrowTabs.size(); ++i) {
            QWidget* page = makePage(i);
            narrowPages_->addWidget(page);
            refreshPage(page);
        }
    }
}

void StudentShell::showWidePage(int index)
{
    // The same tab again keeps the live page and its scroll and edit state; any other tab destroys
    // it and builds anew.
    if (widePage_ && widePageIndex_ == index)
        return;
    parkVerificationCard();
    delete widePage_;
    widePage_ = makePage(index);
    widePageIndex_ = index;
    bodyLayout_->addWidget(widePage_);
    refreshPage(widePage_);
}

void StudentShell::refreshPage(QWidget* page)
{
    // Only pages that are also store views are refreshed; others fill themselves.
    if (auto* view = dynamic_cast<StoreView*>(page))
        view->refresh();
}

QWidget* StudentShell::makePage(int index)
{
    // value() gives an empty label for an out-of-range index, which falls through to the support
    // hub.
    const QString label = tabLabels().value(index);
    QWidget* page = nullptr;
    if (label == QLatin1String("Home")) {
        StudentHomeActions actions;
        actions.openProfile = [this] { openProfile(); };
        actions.openExplore = [this] { openTab(1); };
        actions.openDocuments = [this] { openTab(3); };
        actions.openConsultation = [this] { openConsultation(); };
        actions.openCommunity = [this] { openCommunity(); };
        page = new StudentHomeTab(email_, std::move(actions));
    } else if (label == QLatin1String("Explore")) {
        page = buildExploreTab(email_);
    } else if (label == QLatin1String("Consult")) {
        page = buildConsultationPage(email_);
    } else if (label == QLatin1String("Documents")) {
        page = new DocumentSupportPage(VelmoraScope::of(this), email_);
    } else if (label == QLatin1String("Stay")) {
        page = new AccommodationPage(email_);
    } else if (label == QLatin1String("UK Life")) {
        page = new PostArrivalSupportPage(email_);
    } else {
        page = new StudentSupportHub(email_);
    }
    // Each page is tagged with its tab label as a dynamic property.
    page->setProperty("tabLabel", label);
    return page;
}

void StudentShell::openTab(int index)
{
    // Recorded in both the per-user memory and the route property, so firstResolve finds it again
    // when the shell is rebuilt.
    selected_ = index;
    if (StudentTabMemory* memory = StudentTabMemory::of(this))
        memory->remember(email_, index);
    if (QWidget* page = route())
        page->setProperty(pageStorageKey(email_).toUtf8().constData(), index);
    if (built_)
        applyLayout();
    scheduleCatalogLoad();
}

void StudentShell::scheduleCatalogLoad()
{
    // After the frame that shows the tab, so the width read is the one on screen; one
    // check however often the tab changed meanwhile.
    if (std::exchange(catalogCheckQueued_, true))
        return;
    QTimer::singleShot(0, this, &StudentShell::maybeLoadCatalog);
}

void StudentShell::maybeLoadCatalog()
{
    catalogCheckQueued_ = false;
    // The shell may be closing, or out of any store scope, by the time the timer fires.
    if (isScreenGone(this))
        return;
    VelmoraScope* scope = VelmoraScope::find(this);
    if (!scope)
        return;
    const bool narrow = isNarrowWindow(this);
    // Width is read again here rather than taken from narrow_: narrow tabs 1 and 2 (Explore, Stay)
    // or wide tabs 1, 4 and 5 (Explore, Stay, UK Life) ask for the catalogue.
    const bool needsCatalog
        = narrow ? (selected_ == 1 || selected_ == 2) : (selected_ == 1 || selected_ == 4 || selected_ == 5);
    if (needsCatalog && catalogRequest_)
        catalogRequest_(scope->store());
}

void StudentShell::openProfile()
{
    Navigator::of(this).push(new StudentProfilePage(VelmoraScope::of(this), email_));
}

void StudentShell::openNotifications()
{
    Navigator::of(this).push(new StudentNotificationsPage(VelmoraScope::of(this), email_));
}

void StudentShell::openConsultation()
{
    // The narrow layout has no Consult tab, so it pushes a standalone booking route instead; index
    // 2 is Consult only in the wide list.
    if (isNarrowWindow(this))
        openMoreAction(StudentMoreAction::consultation);
    else
        openTab(2);
}

void StudentShell::openCommunity()
{
    openMoreAction(StudentMoreAction::community);
}

void StudentShell::openMoreAction(StudentMoreAction action)
{
    Navigator& navigator = Navigator::of(this);
    switch (action) {
    case StudentMoreAction::consultation:
        navigator.push(
            buildStudentStandaloneRoute(buildConsultationPage(email_), QStringLiteral("Consultation booking")));
        return;
    case StudentMoreAction::chat: {
        // The chat page is given an empty name when the store holds no record for this address.
        const StudentRecord* student = VelmoraScope::find(this)->store().findStudent(email_);
        navigator.push(buildStudentChatPage(email_, student ? student->name : QString()));
        return;
    }
    case StudentMoreAction::community:
        navigator.push(buildStudentStandaloneRoute(new StudentCommunityPage(email_), QStringLiteral("Community")));
        return;
    case StudentMoreAction::ukLife:
        navigator.push(buildStudentStandaloneRoute(new PostArrivalSupportPage(email_), QStringLiteral("UK Life")));
        return;
    case StudentMoreAction::support:
        navigator.push(buildStudentStandaloneRoute(new StudentSupportHub(email_), QStringLiteral("Support")));
        return;
    }
}

// ---- Navigation bar ------------------------------------------------------------------

StudentNavigationBar::StudentNavigationBar(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("studentNavigationBar"));
    setProperty(kKeepsNoticesAbove, true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 8);
    row->setSpacing(4);
}

void StudentNavigationBar::setDestinations(const QStringList& labels)
{
    // Rebuilding the destinations deletes the old buttons, and no destination is checked until
    // setSelected is called.
    qDeleteAll(buttons_);
    buttons_.clear();
    selected_ = -1;
    auto* row = static_cast<QHBoxLayout*>(layout());
    for (int i = 0; i < labels.size(); ++i) {
        auto* button = new QToolButton(this);
        button->setProperty(kSwitchesPage, true);
        button->setObjectName(QStringLiteral("tab-") + labels[i]);
        button->setText(labels[i]);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(22, 22));
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setMinimumHeight(56);
        connect(button, &QToolButton::clicked, this, [this, i] {
            // A checkable button unchecks itself on a second press; the selection stays.
            buttons_[i]->setChecked(i == selected_);
            // The bar never moves its own selection; the shell answers through openTab, whose
            // applyLayout calls setSelected.
            emit destinationSelected(i);
        });
        row->addWidget(button);
        buttons_.append(button);
    }
}

void StudentNavigationBar::setSelected(int index)
{
    selected_ = index;
    for (int i = 0; i < buttons_.size(); ++i) {
        QToolButton* button = buttons_[i];
        const bool on = i == index;
        button->setChecked(on);
        // Every button's icon is remade in the selected or idle colour on each call, so a former
        // selection loses its highlight.
        button->setIcon(makeAnyIcon(tabIcon(button->text()), theme::color(on ? theme::kSeed : theme::kNavigationIdle)));
        button->setStyleSheet(on ? QStringLiteral("QToolButton { background: #E6F0EE; border-radius: 14px; "
                                                  "color: #0C4A4E; font-weight: 700; }")
                                 : QStringLiteral("QToolButton { background: transparent; color: #7A8A85; }"));
    }
}

QToolButton* StudentNavigationBar::button(const QString& label) const
{
    // Matches on the visible text; gives null when no destination has that label.
    for (QToolButton* b : buttons_)
        if (b->text() == label)
            return b;
    return nullptr;
}

void StudentNavigationBar::paintEvent(QPaintEvent*)
{
    // Fills the bar and draws a 1-pixel border line along its top edge.
    QPainter p(this);
    p.fillRect(rect(), theme::color(theme::kNavigationBar));
    p.setPen(QPen(theme::color(theme::kBorder), 1));
    p.drawLine(0, 0, width(), 0);
}

} // namespace velmora
