// The consultation page against a booking double that can hold a write or withdraw a
// slot: presets, slot cards, validation, guarded booking, moving and cancelling, and
// fields that keep what the student typed.

#include "tests/student/workspace/workspace_harness.h"

#include "app/shell/kit/hero_summary.h"
#include "app/shell/kit/status_banner.h"
#include "app/student/workspace/consultation_page.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

namespace velmora::test {
namespace {

// Every refused write in the double throws this text. The tests compare the harness notice with it
// exactly, so the page shows the exception's message as it stands.
const QString kSlotGone = "That consultation time is no longer available. Please choose another slot.";

// The booking side of the store, by hand: slots on offer, the student's consultations
// (newest first) and writes that can be held.
struct BookingDouble {
    // Binds to the harness store, which must outlive the double, so each write can call notify on
    // it.
    explicit BookingDouble(VelmoraStore& store)
        : store(store)
    {
    }
    // Each write calls notify here after it changes the lists, and the page redraws from the
    // callbacks.
    VelmoraStore& store;
    // book and reschedule accept a slot only if its displayLabel is still in this list. Tests
    // remove entries while a write is held to make it refuse.
    QList<BookableConsultationSlot> offered;
    // Kept newest first because book prepends, so first() is the latest booking.
    QList<ConsultationRecord> consultations;
    QString guidance;
    // While true, every write waits in 5 ms steps before it checks the slot or changes anything.
    // Tests set it to press again or withdraw a slot mid-write.
    bool hold = false;
    // Counts every completed write, including cancels and reschedules. A refused write throws
    // before the increment, so a refusal leaves it unchanged.
    int writes = 0;

    // Compares the exact label with no trimming, unlike slotByDisplayLabel below.
    bool isOffered(const QString& label) const
    {
        for (const BookableConsultationSlot& s : offered)
            if (s.displayLabel == label)
                return true;
        return false;
    }

    // Polls with no timeout, so a test that sets hold and never clears it leaves the write
    // pending. It takes the double by pointer, so the double must outlive every pending write.
    static QCoro::Task<> held(BookingDouble* self)
    {
        while (self->hold)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    }

    // Every callback captures this and reads the lists when it is called, not when it is built. A
    // change to offered after open shows up at the next notify.
    ConsultationBooking function()
    {
        ConsultationBooking b;
        // Keeps only records whose email matches exactly and keeps their newest-first order.
        b.consultationsFor = [this](const QString& email) {
            QList<ConsultationRecord> mine;
            for (const ConsultationRecord& c : consultations)
                if (c.studentEmail == email)
                    mine.append(c);
            return mine;
        };
        b.bookableSlots = [this] { return offered; };
        b.availableSlots = [this] {
            QStringList labels;
            for (const BookableConsultationSlot& s : offered)
                labels << s.displayLabel;
            return labels;
        };
        // Trims the label before comparing, and a blank label never matches, even if some slot had
        // an empty label.
        b.slotByDisplayLabel = [this](const QString& label) -> std::optional<BookableConsultationSlot> {
            for (const BookableConsultationSlot& s : offered)
                if (s.displayLabel == label.trimmed() && !label.trimmed().isEmpty())
                    return s;
            return std::nullopt;
        };
        b.guidanceNote = [this] { return guidance; };
        // The parameter order, with notes first, follows ConsultationBooking::book.
        b.book = [this](QString notes, QString email, QString name, QString slot, QString topic) {
            return book(this, notes, email, name, slot, topic);
        };
        // The double ignores the email passed to reschedule and cancel.
        b.reschedule = [this](QString id, QString slot, QString email) { return reschedule(this, id, slot, email); };
        b.cancel = [this](QString id, QString email) { return cancel(this, id, email); };
        return b;
    }

    static QCoro::Task<> book(
        BookingDouble* self, QString notes, QString email, QString name, QString slot, QString topic)
    {
        co_await held(self);
        if (!self->isOffered(slot))
            throw std::runtime_error(kSlotGone.toStdString());
        ++self->writes;
        ConsultationRecord c;
        // Ids come from the write count. A booking made after one cancel is numbered 2, not 1.
        c.id = QStringLiteral("consultation-%1").arg(self->writes);
        c.studentEmail = email;
        c.studentName = name;
        c.notes = notes;
        c.timeSlot = slot;
        c.topic = topic;
        // Prepending keeps the list newest first, which the history and the first() reads in the
        // tests rely on.
        self->consultations.prepend(c);
        self->store.notify();
    }
    // An unknown id finds no record but still counts as a write and notifies.
    static QCoro::Task<> reschedule(BookingDouble* self, QString id, QString slot, QString)
    {
        co_await held(self);
        if (!self->isOffered(slot))
            throw std::runtime_error(kSlotGone.toStdString());
        ++self->writes;
        for (ConsultationRecord& c : self->consultations)
            if (c.id == id)
                c.timeSlot = slot;
        self->store.notify();
    }
    // Cancel makes no slot check, so once released it always succeeds. The record stays in the
    // list with status "Cancelled".
    static QCoro::Task<> cancel(BookingDouble* self, QString id, QString)
    {
        co_await held(self);
        ++self->writes;
        for (ConsultationRecord& c : self->consultations)
            if (c.id == id)
                c.status = QStringLiteral("Cancelled");
        self->store.notify();
    }
};

// A scheduled record for the test student. Its topic "Visa guidance" is the one the move and
// cancel notices quote.
ConsultationRecord booked(QString id, QString slot, QString status = QStringLiteral("Scheduled"))
{
    ConsultationRecord c;
    c.id = std::move(id);
    c.studentEmail = kStudentEmail;
    c.studentName = "Amara Perera";
    c.topic = "Visa guidance";
    c.timeSlot = std::move(slot);
    c.status = std::move(status);
    return c;
}

// Owns the harness, the booking double and the page. Nothing is built until open, so tests change
// offered, consultations or guidance between the constructor and open.
struct PageWindow {
    explicit PageWindow(std::optional<QString> topic = std::nullopt, std::optional<QString> note = std::nullopt,
        QSize size = QSize(1280, 860))
        : harness(nullptr, size)
        , booking(harness.store)
    {
        addStudent(harness.store);
        // Two slots by default. The page selects the first until another is chosen.
        booking.offered = { BookableConsultationSlot::make("Monday, 10:00 AM"),
            BookableConsultationSlot::make("Tuesday, 2:00 PM") };
        topic_ = std::move(topic);
        note_ = std::move(note);
    }
    ConsultationPage* open()
    {
        // The page gets the double's callbacks as they stand. replaceAll makes it the only page on
        // the navigator.
        page = new ConsultationPage(kStudentEmail, topic_, note_, booking.function());
        harness.navigator().replaceAll(page);
        settle();
        return page;
    }
    // Uses at(), so an index past the page's cards fails at once.
    ConsultationChoiceCard* slotCard(int i) const { return page->slotCards().at(i); }
    QPushButton* rowButton(int row, const QString& name) const
    {
        // Finds the button by object name inside one history row. A row without it, such as a
        // cancelled one, gives null.
        return page->historyRows().at(row)->findChild<QPushButton*>(name);
    }
    // Stands in for a store change made elsewhere and lets the page's redraw run.
    void changed()
    {
        harness.store.notify();
        settle();
    }

    ShellHarness harness;
    BookingDouble booking;
    ConsultationPage* page = nullptr;
    std::optional<QString> topic_;
    std::optional<QString> note_;
};

TEST(ConsultationPage, OpensWithThePresetTopicAndNoteAndTheStudentsDetails)
{
    PageWindow window(QStringLiteral("Visa guidance"), QStringLiteral("Asking about the Graduate route."));
    window.open();
    EXPECT_EQ(window.page->selectedTopic(), "Visa guidance");
    // Counting the selected cards checks that the preset selects exactly one topic, not just the
    // right one.
    int selected = 0;
    for (ConsultationChoiceCard* card : window.page->topicCards())
        selected += card->isSelected() ? 1 : 0;
    EXPECT_EQ(selected, 1);
    // The preset "Visa guidance" is the fifth card, index 4, in topics() order.
    EXPECT_TRUE(window.page->topicCards()[4]->isSelected());
    EXPECT_EQ(window.page->notesField()->toPlainText(), "Asking about the Graduate route.");
    EXPECT_EQ(window.page->nameField()->text(), "Amara Perera");
    EXPECT_EQ(window.page->emailField()->text(), kStudentEmail);
    EXPECT_EQ(window.page->selectedSlot(), "Monday, 10:00 AM") << "the first slot until another is chosen";
    EXPECT_EQ(window.page->hero()->stats()[1].value, "6");

    PageWindow plain;
    plain.open();
    EXPECT_EQ(plain.page->selectedTopic(), "University & course guidance");
    QStringList topics;
    for (ConsultationChoiceCard* card : plain.page->topicCards())
        topics << card->label();
    // Without a preset the cards follow ConsultationPage::topics() exactly.
    EXPECT_EQ(topics, ConsultationPage::topics());
    EXPECT_TRUE(plain.page->notesField()->toPlainText().isEmpty());
}

TEST(ConsultationPage, TwoAdvisorsOnOneLabelGiveTwoCardsAndTheClickedOneIsBooked)
{
    PageWindow window;
    // Both slots share a label but differ in advisor, so the page must tell them apart by more
    // than the label.
    window.booking.offered = { BookableConsultationSlot::make("Monday, 10:00 AM", "Lena Fischer"),
        BookableConsultationSlot::make("Monday, 10:00 AM", "Omar Haddad") };
    window.open();
    ASSERT_EQ(window.page->slotCards().size(), 2);
    EXPECT_EQ(window.slotCard(0)->label(), "Monday, 10:00 AM");
    EXPECT_EQ(window.slotCard(1)->label(), "Monday, 10:00 AM");
    EXPECT_EQ(window.slotCard(0)->subtitle(), "With Lena Fischer");
    EXPECT_EQ(window.slotCard(1)->subtitle(), "With Omar Haddad");

    QTest::mouseClick(window.slotCard(1), Qt::LeftButton);
    EXPECT_TRUE(window.slotCard(1)->isSelected());
    EXPECT_FALSE(window.slotCard(0)->isSelected());
    QTest::mouseClick(window.page->topicCards()[1], Qt::LeftButton);
    // keyClicks types the spaces too. The booking trims them (238) while the field keeps them
    // (245).
    QTest::keyClicks(window.page->notesField(), "  Near campus please ");
    QTest::mouseClick(window.page->bookButton(), Qt::LeftButton);
    // Booking runs as a coroutine, so the test waits for the write, then settles for the redraw
    // after notify.
    ASSERT_TRUE(waitUntil([&] { return window.booking.writes == 1; }));
    settle();
    const ConsultationRecord& c = window.booking.consultations.first();
    // The stored slot is the display label with the advisor, not the card's label, which is how
    // two same-label cards book different slots.
    EXPECT_EQ(c.timeSlot, "Monday, 10:00 AM · Omar Haddad");
    EXPECT_EQ(c.topic, "Accommodation & living support");
    EXPECT_EQ(c.notes, "Near campus please");
    EXPECT_EQ(c.studentName, "Amara Perera");
    EXPECT_EQ(window.harness.notice(),
        "Consultation booked for Monday, 10:00 AM · Omar Haddad on Accommodation & living support. Velmora will send "
        "a confirmation email to your inbox automatically, and you can change the date and time later from your "
        "portal if needed.");
    EXPECT_EQ(window.page->hero()->stats()[2].value, "1");
    EXPECT_EQ(window.page->notesField()->toPlainText(), "  Near campus please ") << "the fields keep their contents";
}

TEST(ConsultationPage, FieldsAreCheckedOnlyWhenBookingAndTheBookingUsesThePagesAddress)
{
    PageWindow window;
    window.open();
    // Both fields are emptied, but nothing is checked until the button is pressed.
    window.page->nameField()->clear();
    window.page->emailField()->clear();
    EXPECT_FALSE(window.page->nameError()->isVisible()) << "nothing is checked before the press";
    QTest::mouseClick(window.page->bookButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(window.page->nameError()->text(), "Enter the student name.");
    EXPECT_EQ(window.page->emailError()->text(), "Enter a valid email.");
    EXPECT_TRUE(window.page->emailError()->isVisible());
    EXPECT_EQ(window.booking.writes, 0);

    // The fields were cleared, so the typed text is the whole value. The name is trimmed to "Amara
    // P" when stored.
    QTest::keyClicks(window.page->nameField(), "  Amara P  ");
    QTest::keyClicks(window.page->emailField(), "someone.else@example.com");
    QTest::mouseClick(window.page->bookButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window.booking.writes == 1; }));
    EXPECT_FALSE(window.page->nameError()->isVisible());
    // The booking takes the page's own student address, not what was typed into the email field.
    EXPECT_EQ(window.booking.consultations.first().studentEmail, kStudentEmail);
    EXPECT_EQ(window.booking.consultations.first().studentName, "Amara P");
}

TEST(ConsultationPage, ARefusedBookingScrollsToItsFirstErrorAndFocusesIt)
{
    // A short window makes the form taller than the viewport, so the email field can be scrolled
    // out of view.
    PageWindow window(std::nullopt, std::nullopt, QSize(600, 700));
    window.open();
    window.page->emailField()->clear();
    auto* scroll = window.page->findChild<QScrollArea*>(QStringLiteral("consultationScroll"));
    ASSERT_NE(scroll, nullptr);
    // True only when the widget's whole rectangle lies inside the viewport, not just part of it.
    const auto inView = [&](QWidget* widget) {
        const QRect view(QPoint(), scroll->viewport()->size());
        return view.contains(QRect(widget->mapTo(scroll->viewport(), QPoint()), widget->size()));
    };
    // At the foot of the page: the button in view, the fields above it out of view.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    // The button gets the focus so the Space key below presses it the way a keyboard user would.
    window.page->bookButton()->setFocus();
    const int below = scroll->verticalScrollBar()->value();
    ASSERT_TRUE(inView(window.page->bookButton()));
    ASSERT_FALSE(inView(window.page->emailField())) << "the e-mail field starts above the view";

    QTest::keyClick(window.page->bookButton(), Qt::Key_Space);
    settle();
    EXPECT_TRUE(window.page->emailError()->isVisible());
    // The page scrolled up from the foot to reach the field.
    EXPECT_LT(scroll->verticalScrollBar()->value(), below);
    EXPECT_TRUE(inView(window.page->emailField()));
    EXPECT_TRUE(inView(window.page->emailError())) << "the message is in view";
    EXPECT_EQ(QApplication::focusWidget(), window.page->emailField());
    EXPECT_EQ(window.booking.writes, 0);
}

TEST(ConsultationPage, WithoutSlotsTheBannerShowsAndBookingDoesNothing)
{
    PageWindow window;
    // Cleared before open, so the page is built with no slots at all.
    window.booking.offered.clear();
    window.booking.guidance = "Sessions run on UK time.";
    window.open();
    EXPECT_TRUE(window.page->noSlotsBanner()->isVisible());
    EXPECT_EQ(window.page->noSlotsBanner()->message(),
        "No consultation times are currently published. Velmora will share availability here soon.");
    EXPECT_TRUE(window.page->slotCards().isEmpty());
    EXPECT_TRUE(window.page->guidanceBanner()->isVisible());
    EXPECT_EQ(window.page->guidanceBanner()->message(), "Sessions run on UK time.");
    QTest::mouseClick(window.page->bookButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(window.booking.writes, 0);
    EXPECT_EQ(window.harness.notice(), "");
    // Nothing was started, so the button was never disabled.
    EXPECT_TRUE(window.page->bookButton()->isEnabled());
}

TEST(ConsultationPage, WhileABookingIsHeldASecondPressBooksNothing)
{
    PageWindow window;
    window.open();
    // Set after open, so the page loads normally and only the booking write waits.
    window.booking.hold = true;
    QTest::mouseClick(window.page->bookButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(window.page->bookButton()->isEnabled());
    // This click lands on a disabled button. The single write checked below shows it booked
    // nothing.
    QTest::mouseClick(window.page->bookButton(), Qt::LeftButton);
    window.booking.hold = false;
    // The button coming back is the sign that the held write has finished.
    ASSERT_TRUE(waitUntil([&] { return window.page->bookButton()->isEnabled(); }));
    settle();
    EXPECT_EQ(window.booking.writes, 1);
    EXPECT_EQ(window.booking.consultations.size(), 1);
}

TEST(ConsultationPage, RefusedBookingIsShownAndTheButtonReturns)
{
    PageWindow window;
    window.open();
    window.booking.hold = true;
    QTest::mouseClick(window.page->bookButton(), Qt::LeftButton);
    settle();
    // Removes Monday, the selected default, so the released write finds it gone and throws.
    window.booking.offered.removeFirst(); // withdrawn while the write waits
    window.booking.hold = false;
    ASSERT_TRUE(waitUntil([&] { return !window.harness.notice().isEmpty(); }));
    EXPECT_EQ(window.harness.notice(), kSlotGone);
    EXPECT_TRUE(window.page->bookButton()->isEnabled());
    // The redraw after the refusal replaces the withdrawn selection.
    window.changed();
    EXPECT_EQ(window.page->selectedSlot(), "Tuesday, 2:00 PM") << "a withdrawn selection moves to the first slot";
}

TEST(ConsultationPage, RescheduleDialogStartsAtTheBookedSlotOrTheFirst)
{
    PageWindow window;
    // The second record's Friday slot is not among the offered ones.
    window.booking.consultations
        = { booked("consultation-2", "Tuesday, 2:00 PM"), booked("consultation-1", "Friday, 4:00 PM") };
    window.open();
    ASSERT_EQ(window.page->historyRows().size(), 2);

    QTest::mouseClick(window.rowButton(0, "changeTimeButton"), Qt::LeftButton);
    settle();
    auto* dialog = qobject_cast<ConsultationRescheduleDialog*>(window.harness.app->topDialog());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->slotChooser()->currentText(), "Tuesday, 2:00 PM");
    // Saving the same slot changes nothing and says nothing.
    QTest::mouseClick(dialog->findChild<QPushButton*>("rescheduleSaveButton"), Qt::LeftButton);
    settle();
    // Saving the slot the booking already has writes nothing and leaves the row's button usable.
    EXPECT_EQ(window.booking.writes, 0);
    EXPECT_EQ(window.harness.notice(), "");
    EXPECT_TRUE(window.rowButton(0, "changeTimeButton")->isEnabled());

    QTest::mouseClick(window.rowButton(1, "changeTimeButton"), Qt::LeftButton);
    settle();
    dialog = qobject_cast<ConsultationRescheduleDialog*>(window.harness.app->topDialog());
    ASSERT_NE(dialog, nullptr);
    // A booked slot that is not offered cannot be shown, so the chooser falls back to the first
    // offered slot.
    EXPECT_EQ(dialog->slotChooser()->currentText(), "Monday, 10:00 AM") << "the booked slot is not offered";
    QTest::mouseClick(dialog->findChild<QPushButton*>("rescheduleSaveButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !window.harness.notice().isEmpty(); }));
    EXPECT_EQ(window.harness.notice(),
        "Visa guidance has been moved to Monday, 10:00 AM. A confirmation email will be sent automatically.");
    // Index 1 is consultation-1, the record whose time was changed.
    EXPECT_EQ(window.booking.consultations[1].timeSlot, "Monday, 10:00 AM");
}

TEST(ConsultationPage, SlotWithdrawnWhileTheDialogIsOpenShowsTheRefusal)
{
    PageWindow window;
    window.booking.consultations = { booked("consultation-1", "Monday, 10:00 AM") };
    window.open();
    QTest::mouseClick(window.rowButton(0, "changeTimeButton"), Qt::LeftButton);
    settle();
    auto* dialog = qobject_cast<ConsultationRescheduleDialog*>(window.harness.app->topDialog());
    ASSERT_NE(dialog, nullptr);
    // The row stays busy while its dialog is open.
    EXPECT_FALSE(window.rowButton(0, "changeTimeButton")->isEnabled());
    // Index 1 is Tuesday, which is withdrawn on the next line before the save.
    dialog->slotChooser()->setCurrentIndex(1);
    window.booking.offered.removeLast();
    window.changed();
    EXPECT_FALSE(window.rowButton(0, "changeTimeButton")->isEnabled()) << "still busy after a redraw";
    QTest::mouseClick(dialog->findChild<QPushButton*>("rescheduleSaveButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !window.harness.notice().isEmpty(); }));
    // The reschedule double throws, so the record keeps Monday and both row buttons come back.
    EXPECT_EQ(window.harness.notice(), kSlotGone);
    EXPECT_EQ(window.booking.consultations[0].timeSlot, "Monday, 10:00 AM");
    EXPECT_TRUE(window.rowButton(0, "changeTimeButton")->isEnabled());
    EXPECT_TRUE(window.rowButton(0, "cancelConsultationButton")->isEnabled());
}

TEST(ConsultationPage, CancelAtOnceWithItsNoticeThenOnlyTheStoredName)
{
    PageWindow window;
    window.booking.consultations = { booked("consultation-1", "Monday, 10:00 AM") };
    window.open();
    // The hold lets the test see the cancel button disabled while the write waits.
    window.booking.hold = true;
    QTest::mouseClick(window.rowButton(0, "cancelConsultationButton"), Qt::LeftButton);
    settle();
    EXPECT_FALSE(window.rowButton(0, "cancelConsultationButton")->isEnabled());
    window.booking.hold = false;
    ASSERT_TRUE(waitUntil([&] { return !window.harness.notice().isEmpty(); }));
    EXPECT_EQ(window.harness.notice(), "Visa guidance has been cancelled.");
    settle();
    QWidget* row = window.page->historyRows().at(0);
    // A cancelled row has neither button, only its stored name and status.
    EXPECT_EQ(row->findChild<QPushButton*>("cancelConsultationButton"), nullptr);
    EXPECT_EQ(row->findChild<QPushButton*>("changeTimeButton"), nullptr);
    EXPECT_EQ(row->findChild<QLabel*>("rowStudentName")->text(), "Amara Perera");
    EXPECT_EQ(row->findChild<QLabel*>("rowStatus")->text(), "Cancelled");
    EXPECT_EQ(window.booking.writes, 1);
}

// Moving or cancelling draws the history anew; the keyboard stays with the booking,
// or goes to the nearest one still open, then to the booking form.
TEST(ConsultationPage, AfterMovingOrCancellingTheFocusStaysWithTheBooking)
{
    PageWindow window;
    window.booking.consultations
        = { booked("consultation-2", "Tuesday, 2:00 PM"), booked("consultation-1", "Monday, 10:00 AM") };
    window.open();
    // Rows are redrawn after each change, so controls are found again by the row's consultationId
    // property, not kept as pointers.
    const auto control = [&](const QString& id, const QString& name) -> QPushButton* {
        for (QWidget* row : window.page->historyRows())
            if (row->property("consultationId").toString() == id)
                return row->findChild<QPushButton*>(name);
        return nullptr;
    };
    const auto press = [&](QPushButton* button) {
        ASSERT_NE(button, nullptr);
        // Tab focus first, then Space, presses the button through the keyboard so the focus has a
        // definite place to return to.
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Space);
        settle();
    };
    const auto openDialog = [&] { return qobject_cast<ConsultationRescheduleDialog*>(window.harness.app->topDialog()); };

    // Moved to another slot.
    press(control("consultation-2", "changeTimeButton"));
    ASSERT_NE(openDialog(), nullptr);
    // Index 0 is Monday, so consultation-2 moves from Tuesday and a write happens.
    openDialog()->slotChooser()->setCurrentIndex(0);
    QTest::mouseClick(openDialog()->findChild<QPushButton*>("rescheduleSaveButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window.booking.writes == 1; }));
    settle();
    EXPECT_EQ(QApplication::focusWidget(), control("consultation-2", "changeTimeButton"));

    // Closed with Escape: nothing is written, the history is still drawn again.
    press(control("consultation-1", "changeTimeButton"));
    ASSERT_NE(openDialog(), nullptr);
    // Escape goes to whatever the open dialog has focused, closing it without a save.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(openDialog(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), control("consultation-1", "changeTimeButton"));

    // A cancelled booking keeps no controls: the next booking down takes the focus...
    press(control("consultation-2", "cancelConsultationButton"));
    ASSERT_TRUE(waitUntil([&] { return window.booking.writes == 2; }));
    settle();
    EXPECT_EQ(QApplication::focusWidget(), control("consultation-1", "changeTimeButton"));
    // ...and with none left open, the booking form's button.
    press(control("consultation-1", "cancelConsultationButton"));
    ASSERT_TRUE(waitUntil([&] { return window.booking.writes == 3; }));
    settle();
    EXPECT_EQ(QApplication::focusWidget(), window.page->bookButton());

    // A store change draws the rows again and keeps the focus on the same control.
    window.booking.consultations.prepend(booked("consultation-3", "Tuesday, 2:00 PM"));
    window.changed();
    control("consultation-3", "cancelConsultationButton")->setFocus(Qt::TabFocusReason);
    window.changed();
    EXPECT_EQ(QApplication::focusWidget(), control("consultation-3", "cancelConsultationButton"));
}

TEST(ConsultationPage, ReturnInTheNameOrEmailFieldBooks)
{
    PageWindow window;
    window.open();
    for (QLineEdit* field : { window.page->nameField(), window.page->emailField() }) {
        // Each field's loop pass expects exactly one more write than before it.
        const int before = window.booking.writes;
        field->setFocus(Qt::TabFocusReason);
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return window.booking.writes == before + 1; })) << field->objectName().toStdString();
        EXPECT_EQ(QApplication::focusWidget(), field) << "the focus stays where the student typed";
    }
}

TEST(ConsultationPage, TypedTextSurvivesANotificationAndEmptyFieldsRefill)
{
    PageWindow window;
    window.open();
    window.page->nameField()->clear();
    QTest::keyClicks(window.page->nameField(), "Amara P.");
    window.page->emailField()->clear();
    QTest::keyClicks(window.page->notesField(), "Leeds or York");
    // The store change redraws the page. Typed name and notes survive, and only the emptied email
    // is refilled.
    window.changed();
    EXPECT_EQ(window.page->nameField()->text(), "Amara P.");
    EXPECT_EQ(window.page->emailField()->text(), kStudentEmail) << "an empty field refills";
    EXPECT_EQ(window.page->notesField()->toPlainText(), "Leeds or York");
    // A notification alone books nothing.
    EXPECT_TRUE(window.booking.consultations.isEmpty());
}

TEST(ConsultationPage, SidePanelBesideTheFormFromNineHundredEightyElseAbove)
{
    PageWindow wide(std::nullopt, std::nullopt, QSize(1280, 860));
    wide.open();
    EXPECT_TRUE(wide.page->sidePanelBeside());
    // A wide window puts the side panel beside the form at a fixed 290 px.
    EXPECT_EQ(wide.page->sidePanel()->width(), 290);
    PageWindow narrow(std::nullopt, std::nullopt, QSize(600, 900));
    narrow.open();
    EXPECT_FALSE(narrow.page->sidePanelBeside());
    // In a narrow window the side panel sits above the form, so its top is above the name field's.
    EXPECT_LT(narrow.page->sidePanel()->y(), narrow.page->nameField()->mapTo(narrow.page, QPoint()).y());
}

// The booking's notice stays at the bottom of the window: it never takes the clicks of
// the new row's buttons under it, and the page scrolls them clear of it.
TEST(ConsultationPage, TheBookingNoticeLeavesTheNewRowsButtonsFree)
{
    PageWindow window(std::nullopt, std::nullopt, QSize(600, 800));
    window.open();
    QTest::mouseClick(window.slotCard(0), Qt::LeftButton);
    QTest::mouseClick(window.page->bookButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !window.harness.notice().isEmpty(); }));
    settle();
    ASSERT_EQ(window.page->historyRows().size(), 1);
    QWidget* app = window.harness.app;
    // Maps a widget's centre into the app window's coordinates so it can be compared with the
    // window height and hit-tested.
    const auto centreOf = [app](QWidget* w) { return w->mapTo(app, w->rect().center()); };

    // The new row scrolled to where a notice stands, at the bottom of the window.
    QPushButton* change = window.rowButton(0, "changeTimeButton");
    // Walks up from the button to the nearest scroll area, whichever one scrolls the history.
    QScrollArea* area = nullptr;
    for (QWidget* w = change->parentWidget(); w && !area; w = w->parentWidget())
        area = qobject_cast<QScrollArea*>(w);
    ASSERT_NE(area, nullptr);
    QScrollBar* scroll = area->verticalScrollBar();
    // Scrolls by the gap between the button's centre and 50 px above the window bottom, where the
    // notice stands.
    scroll->setValue(scroll->value() + centreOf(change).y() - (app->height() - 50));
    // Allows 2 px for rounding. If the page cannot scroll that far, the test stops here.
    ASSERT_NEAR(centreOf(change).y(), app->height() - 50, 2) << "the page cannot scroll the row there";
    // Waits 400 ms so the notice finishes arriving before its place is read.
    processEventsFor(400);
    ASSERT_FALSE(window.harness.notice().isEmpty());
    const QRect notice = window.harness.app->notices().geometry();
    EXPECT_GT(notice.bottom(), app->height() - 40) << "the notice left the bottom of the window";
    for (const char* name : { "changeTimeButton", "cancelConsultationButton" })
        EXPECT_EQ(app->childAt(centreOf(window.rowButton(0, name))), window.rowButton(0, name)) << name;
    const int where = scroll->value();
    // At the bottom of the scroll range, both buttons must sit fully clear of the notice.
    scroll->setValue(scroll->maximum());
    for (const char* name : { "changeTimeButton", "cancelConsultationButton" }) {
        QPushButton* button = window.rowButton(0, name);
        EXPECT_FALSE(notice.intersects(QRect(button->mapTo(app, QPoint(0, 0)), button->size())))
            << name << " cannot be scrolled clear of the notice";
    }
    scroll->setValue(where);
    // The click goes to whatever widget is under the button's centre, proving the click is not
    // swallowed.
    QTest::mouseClick(app->childAt(centreOf(change)), Qt::LeftButton);
    settle();
    ASSERT_NE(window.harness.app->topDialog(), nullptr) << "the click reached \"Change date & time\"";
    // Dismisses the dialog so none stays open when the window is torn down.
    window.harness.app->topDialog()->finish(DialogCard::kDismissed);
    settle();
}

} // namespace
} // namespace velmora::test
