/*
 * Builds one student's case card on the staff side and keeps it in step with that student's
 * record. The constructor creates the fixed widgets once: the name row with Delete and Update, the
 * contact line, three chips, the counts line, one button per casework action, seven hidden
 * sections and the status line. refresh() rewrites the text of the fixed widgets in place. For
 * each section, it compares a list of string keys with the keys last shown and rebuilds the rows
 * only when the lists differ. The uploads section is the exception: refreshDocuments() reuses its
 * rows one by one. rebind() clears every section, so the next refresh() builds the new student's
 * rows from scratch. Every button emits a signal carrying the card's current address and leaves
 * the actual work to whoever is listening.
 */
#include "app/staff/workspace/student_case_card.h"

#include "app/records/date_format.h"
#include "app/records/student_record.h"
#include "app/records/user_role.h"
#include "app/shell/kit/accessibility.h"
#include "app/shell/kit/detail_bullet.h"
#include "app/shell/kit/flow_layout.h"
#include "app/shell/kit/icons.h"
#include "app/shell/kit/info_chip.h"
#include "app/shell/kit/label_text.h"
#include "app/shell/kit/shared_document_row.h"
#include "app/shell/kit/text_block.h"
#include "app/shell/kit/theme.h"
#include "app/staff/workspace/staff_document_row.h"
#include "app/staff/workspace/staff_icons.h"
#include "app/staff/workspace/student_casework.h"
#include "app/store/velmora_store.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Only the first three notes and the first three contacts are previewed. A student with five notes
// shows three rows, while the counts line still reports every contact.
constexpr int kPreviewCount = 3;

// Pairs the object name, which doubles as the action id sent by actionPressed, with the button's
// visible label.
struct CardAction {
    const char* name;
    const char* label;
};

// The casework buttons in the order the card shows them.
constexpr CardAction kActions[] = {
    { "openChat", "Open Chat" },
    { "uploadDocument", "Upload to Student" },
    { "recommendCourses", "Recommend Courses" },
    { "manageApplications", "Manage Applications" },
    { "addNote", "Add Staff Note" },
    { "logContact", "Log Contact" },
    { "assignTask", "Assign Task" },
    { "dataTools", "Data Tools" },
};

// Each named action is enabled only when its opener is set in the current StudentCaseworkOpeners.
// Names with no check here, such as "assignTask", always return true, so their buttons stay
// enabled.
bool actionAvailable(const QString& name)
{
    const StudentCaseworkOpeners& openers = StudentCaseworkOpeners::current();
    if (name == QLatin1String("openChat"))
        return bool(openers.chatPage);
    if (name == QLatin1String("uploadDocument"))
        return bool(openers.uploadDocument);
    if (name == QLatin1String("recommendCourses"))
        return bool(openers.recommendCourses);
    if (name == QLatin1String("manageApplications"))
        return bool(openers.manageApplications);
    if (name == QLatin1String("addNote"))
        return bool(openers.addNote);
    if (name == QLatin1String("logContact"))
        return bool(openers.logContact);
    if (name == QLatin1String("dataTools"))
        return bool(openers.dataTools);
    return true;
}

// Leaves the chip alone when the label has not changed, so a refresh with the same data does not
// relabel it.
void setChipIfChanged(InfoChip* chip, const QString& text)
{
    if (chip->label() != text)
        chip->setLabel(text);
}

// A preview line of a note or a contact: icon, title over subtitle, time at the end.
QWidget* entryRow(StaffIcon icon, const QString& title, const QString& subtitle, const QString& trailing)
{
    // The row is built without a parent. It gets one when fillSection adds it to a section's
    // layout, and from then on clearSection deletes it.
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("previewRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(12);
    auto* glyph = new QLabel(row);
    glyph->setPixmap(staffIconPixmap(icon, 20, theme::color(theme::kSeed), row->devicePixelRatioF()));
    layout->addWidget(glyph, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* heading = theme::label(breakAnywhere(title), theme::TextRole::TitleSmall);
    heading->setObjectName(QStringLiteral("previewTitle"));
    QLabel* body = theme::label(breakAnywhere(subtitle), theme::TextRole::BodySmall);
    body->setObjectName(QStringLiteral("previewSubtitle"));
    texts->addWidget(heading);
    texts->addWidget(body);
    layout->addLayout(texts, 1);
    QLabel* time = theme::label(trailing, theme::TextRole::LabelSmall);
    time->setWordWrap(false);
    layout->addWidget(time, 0, Qt::AlignTop);
    return row;
}

// Joins every field the case block shows with the 0x1F separator. A change to any shown field
// changes the key and so rebuilds the cases section. A change to a field that is not shown leaves
// the blocks as they are.
QString caseKey(const StudentApplicationCase& c)
{
    return QStringList { c.id, c.universityName, c.courseName, c.stage, c.offerStatus, c.casStatus, c.visaStatus,
        formatCalendarDate(c.deadline), QString::number(c.completedDocuments()),
        QString::number(c.documentChecklist.size()) }
        .join(QChar(0x1F));
}

} // namespace

StudentCaseCard::StudentCaseCard(VelmoraStore& store, QString email, bool isMainAdmin, QWidget* parent)
    : QFrame(parent)
    , store_(store)
    , email_(std::move(email))
    , isMainAdmin_(isMainAdmin)
    , name_(theme::label(QString(), theme::TextRole::TitleMedium))
    , delete_(theme::textButton(QStringLiteral("Delete")))
    , update_(theme::outlinedButton(isMainAdmin ? QStringLiteral("Update Case") : QStringLiteral("Update Progress")))
    , contact_(theme::label(QString(), theme::TextRole::BodySmall))
    , stageChip_(new InfoChip(Icon::Flag, QString()))
    , counselorChip_(new InfoChip(Icon::Person, QString()))
    , completionChip_(new InfoChip(Icon::Check, QString()))
    , counts_(theme::label(QString(), theme::TextRole::BodySmall))
    , statusLine_(theme::label(QString(), theme::TextRole::BodySmall))
{
    setObjectName(QStringLiteral("studentCaseCard"));
    theme::styleLabel(name_, theme::TextRole::TitleMedium, {}, QFont::Bold);
    name_->setObjectName(QStringLiteral("studentName"));
    contact_->setObjectName(QStringLiteral("studentContact"));
    counts_->setObjectName(QStringLiteral("studentCounts"));
    statusLine_->setObjectName(QStringLiteral("studentStatusLine"));
    stageChip_->setObjectName(QStringLiteral("stageChip"));
    counselorChip_->setObjectName(QStringLiteral("counselorChip"));
    completionChip_->setObjectName(QStringLiteral("completionChip"));

    // The outer column owns every later row. Its 18/16 margins keep the content inside the rounded
    // border that paintEvent draws.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(10);

    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    nameRow->addWidget(name_, 1);
    delete_->setObjectName(QStringLiteral("deleteStudent"));
    delete_->setIcon(staffIcon(StaffIcon::Delete, QColor(0xB3, 0x26, 0x1E)));
    delete_->setStyleSheet(QStringLiteral("QPushButton { color: #B3261E; }"));
    nameRow->addWidget(delete_);
    update_->setObjectName(QStringLiteral("updateCase"));
    // The update opener is read once, here. A card built before the opener was set keeps this
    // button disabled.
    update_->setEnabled(bool(StudentCaseworkOpeners::current().updateCase));
    nameRow->addWidget(update_);
    column->addLayout(nameRow);
    column->addWidget(contact_);

    auto* chips = new QWidget(this);
    auto* chipFlow = new FlowLayout(8, 8, chips);
    chipFlow->setContentsMargins(0, 0, 0, 0);
    chipFlow->addWidget(stageChip_);
    chipFlow->addWidget(counselorChip_);
    chipFlow->addWidget(completionChip_);
    column->addWidget(chips);
    column->addWidget(counts_);

    auto* buttons = new QWidget(this);
    auto* buttonFlow = new FlowLayout(8, 8, buttons);
    buttonFlow->setContentsMargins(0, 0, 0, 0);
    for (const CardAction& action : kActions) {
        const QString name = QString::fromLatin1(action.name);
        QPushButton* button = theme::outlinedButton(QString::fromLatin1(action.label));
        button->setObjectName(name);
        // Availability is fixed when the card is built. refresh() does not re-evaluate it.
        button->setEnabled(actionAvailable(name));
        // The lambda reads email_ through this rather than copying it. After rebind(), the same
        // button reports the new student's address.
        connect(button, &QPushButton::clicked, this, [this, name] { emit actionPressed(name, email_); });
        buttonFlow->addWidget(button);
        actions_.append(button);
    }
    column->addWidget(buttons);

    saved_ = makeSection(QStringLiteral("Saved choices"));
    requested_ = makeSection(QStringLiteral("Requested for application"));
    cases_ = makeSection(QStringLiteral("Application cases"));
    uploads_ = makeSection(QStringLiteral("Uploaded documents"));
    shared_ = makeSection(QStringLiteral("Documents sent by staff"));
    notes_ = makeSection(QStringLiteral("Internal staff notes"));
    contacts_ = makeSection(QStringLiteral("Recent communication"));
    // This list sets the order in which the sections appear. rebind() and sectionTitles() walk the
    // same seven sections.
    for (const Section* section : { &saved_, &requested_, &cases_, &uploads_, &shared_, &notes_, &contacts_ })
        column->addWidget(section->box);
    column->addWidget(statusLine_);

    connect(delete_, &QPushButton::clicked, this, [this] { emit deleteStudentPressed(email_); });
    connect(update_, &QPushButton::clicked, this, [this] { emit actionPressed(QStringLiteral("updateCase"), email_); });
}

// Each section starts hidden and only becomes visible when fillSection, or refreshDocuments for
// uploads, has something to show. Its title is also stored as a property so sectionTitles() can
// read it back.
StudentCaseCard::Section StudentCaseCard::makeSection(const QString& title)
{
    Section section;
    section.box = new QWidget(this);
    section.box->setObjectName(QStringLiteral("cardSection"));
    section.box->setProperty("sectionTitle", title);
    auto* column = new QVBoxLayout(section.box);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(6);
    QLabel* heading = theme::label(title, theme::TextRole::LabelLarge);
    theme::styleLabel(heading, theme::TextRole::LabelLarge, {}, QFont::Bold);
    column->addWidget(heading);
    section.rows = new QVBoxLayout;
    section.rows->setSpacing(6);
    column->addLayout(section.rows);
    section.box->hide();
    return section;
}

// Taking item 0 until the layout is empty deletes every row widget and its layout item. Clearing
// shownKeys makes the next fillSection rebuild, even when its keys equal the old ones.
void StudentCaseCard::clearSection(Section& section)
{
    section.shownKeys.clear();
    while (QLayoutItem* item = section.rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    section.box->hide();
}

void StudentCaseCard::rebind(const QString& email)
{
    // Rebinding to the same address keeps every row as it is.
    if (email == email_)
        return;
    email_ = email;
    // Nothing of the former student may stay behind, least of all a document row that
    // is still waiting for the former student's download address.
    for (Section* section : { &saved_, &requested_, &cases_, &uploads_, &shared_, &notes_, &contacts_ })
        clearSection(*section);
}

// Rows are built only through the callback, so an unchanged section costs just the key comparison.
void StudentCaseCard::fillSection(
    Section& section, const QStringList& keys, const std::function<QList<QWidget*>()>& rows)
{
    // Visibility follows the keys even on the early return. An empty key list hides the section,
    // and a non-empty one shows it.
    section.box->setVisible(!keys.isEmpty());
    if (keys == section.shownKeys)
        return;
    clearSection(section);
    // clearSection has just hidden the box, so its visibility is set again from the keys.
    section.box->setVisible(!keys.isEmpty());
    section.shownKeys = keys;
    for (QWidget* row : rows())
        section.rows->addWidget(row);
}

void StudentCaseCard::refresh(const StudentRecord& student)
{
    setTextIfChanged(name_, student.name);
    // Every card has the same buttons: their names say whose case they act on.
    for (QPushButton* button : QList<QPushButton*> { delete_, update_ } + actions_)
        nameForItem(button, student.name.trimmed().isEmpty() ? student.email : student.name);
    // The visibility of Delete depends on who is signed in now and is re-checked on every refresh,
    // independent of the isMainAdmin flag given to the constructor.
    delete_->setVisible(isMainAdminEmail(store_.currentUserEmail.value_or(QString())));
    setTextIfChanged(contact_,
        student.email + QStringLiteral("\n") + student.countryOfOrigin + QStringLiteral(" | Intake: ")
            + student.intake);
    setChipIfChanged(stageChip_, QStringLiteral("Stage: ") + student.applicationStage);
    // Only an address can name an advisor; anything else reads as unassigned.
    const QString counselor = student.assignedCounselor.contains(QLatin1Char('@'))
        ? store_.visibleStaffName(student.assignedCounselor)
        : store_.visibleStaffName(QString());
    setChipIfChanged(counselorChip_, QStringLiteral("Counselor: ") + counselor);
    setChipIfChanged(
        completionChip_, QStringLiteral("Completion: ") + QString::number(student.completionScore()) + '%');

    // Both lists are fetched once. The contact total in the counts line and the contact preview
    // come from the same list.
    const QList<StaffNoteEntry> notes = store_.staffNotesForStudent(student.email);
    const QList<CommunicationLogEntry> contacts = store_.communicationLogForStudent(student.email);
    setTextIfChanged(counts_,
        QStringLiteral("Saved universities: %1 | Applications: %2 | Uploaded docs: %3 | Private chat: %4 | Contact "
                       "log: %5")
            .arg(student.shortlistedUniversityIds.size())
            .arg(student.applicationCases.size())
            .arg(student.uploadedDocuments.size())
            .arg(student.directMessages.size())
            .arg(contacts.size()));

    const QStringList saved = store_.selectedUniversityCourseLabels(student.email);
    // Each label is its own key, so a changed, added or removed label rebuilds the whole bullet
    // list.
    fillSection(saved_, saved, [&] { return detailBullets(saved); });
    const QStringList requested = store_.applicationRequestLabels(student.email);
    fillSection(requested_, requested, [&] { return detailBullets(requested); });
    refreshCases(student);
    refreshDocuments(student);

    // Each key combines the document's id, title and file name, so a renamed document gets a new
    // row.
    QStringList sharedKeys;
    for (const SharedDocument& document : student.sharedDocuments)
        sharedKeys.append(document.id + QChar(0x1F) + document.title + QChar(0x1F) + document.fileName);
    fillSection(shared_, sharedKeys, [&] {
        QList<QWidget*> rows;
        for (const SharedDocument& document : student.sharedDocuments)
            rows.append(new StudentSharedDocumentRow(store_, student.email, document));
        return rows;
    });

    // mid() returns fewer entries when there are fewer than three, and an empty list when there
    // are none, which hides the section.
    const QList<StaffNoteEntry> noteHead = notes.mid(0, kPreviewCount);
    QStringList noteKeys;
    for (const StaffNoteEntry& note : noteHead)
        noteKeys.append(note.id + QChar(0x1F) + note.authorName + QChar(0x1F) + note.note);
    fillSection(notes_, noteKeys, [&] {
        QList<QWidget*> rows;
        for (const StaffNoteEntry& note : noteHead)
            rows.append(entryRow(StaffIcon::Note, note.authorName, note.note, formatLastSeen(note.createdAt)));
        return rows;
    });

    // Contact keys combine only the id and the summary. A change to the channel, direction, staff
    // name or time alone does not rebuild the contact rows.
    const QList<CommunicationLogEntry> contactHead = contacts.mid(0, kPreviewCount);
    QStringList contactKeys;
    for (const CommunicationLogEntry& entry : contactHead)
        contactKeys.append(entry.id + QChar(0x1F) + entry.summary);
    fillSection(contacts_, contactKeys, [&] {
        QList<QWidget*> rows;
        for (const CommunicationLogEntry& entry : contactHead)
            rows.append(entryRow(StaffIcon::Forum, entry.summary,
                QStringList { entry.channel, entry.direction, entry.staffName }.join(QStringLiteral(" · ")),
                formatLastSeen(entry.occurredAt)));
        return rows;
    });

    setTextIfChanged(statusLine_,
        QStringLiteral("Visa: ") + student.visaStatus + QStringLiteral(" | Accommodation: ")
            + student.accommodationStatus + QStringLiteral(" | Jobs: ") + student.jobSupportStatus);
}

// Builds one styled block per application case, each with its own Edit and Delete buttons. The
// block carries its case id so caseButton() can find it.
void StudentCaseCard::refreshCases(const StudentRecord& student)
{
    QStringList keys;
    for (const StudentApplicationCase& applicationCase : student.applicationCases)
        keys.append(caseKey(applicationCase));
    // Read on each refresh, but it reaches the buttons only when the case keys differ and the
    // blocks are rebuilt.
    const bool canEdit = bool(StudentCaseworkOpeners::current().manageApplications);
    fillSection(cases_, keys, [&] {
        QList<QWidget*> rows;
        for (const StudentApplicationCase& c : student.applicationCases) {
            auto* block = new QWidget;
            block->setObjectName(QStringLiteral("applicationCaseBlock"));
            block->setProperty("caseId", c.id);
            auto* column = new QVBoxLayout(block);
            column->setContentsMargins(12, 10, 12, 10);
            column->setSpacing(4);
            QLabel* title
                = theme::label(c.universityName + QStringLiteral(" · ") + c.courseName, theme::TextRole::TitleSmall);
            theme::styleLabel(title, theme::TextRole::TitleSmall, {}, QFont::Bold);
            column->addWidget(title);
            column->addWidget(
                theme::label(QStringLiteral("Stage: ") + c.stage + QStringLiteral(" | Offer: ") + c.offerStatus
                        + QStringLiteral(" | CAS: ") + c.casStatus + QStringLiteral(" | Visa: ") + c.visaStatus,
                    theme::TextRole::BodySmall));
            column->addWidget(theme::label(QStringLiteral("Deadline: ") + formatCalendarDate(c.deadline)
                    + QStringLiteral(" | Documents ready: ") + QString::number(c.completedDocuments())
                    + QStringLiteral("/") + QString::number(c.documentChecklist.size()),
                theme::TextRole::BodySmall));
            auto* buttons = new QHBoxLayout;
            buttons->setSpacing(8);
            QPushButton* edit = theme::textButton(QStringLiteral("Edit case"));
            edit->setObjectName(QStringLiteral("editCase"));
            edit->setEnabled(canEdit);
            QPushButton* remove = theme::textButton(QStringLiteral("Delete case"));
            remove->setObjectName(QStringLiteral("deleteCase"));
            remove->setStyleSheet(QStringLiteral("QPushButton { color: #B3261E; }"));
            // The id is copied into the lambda, so the button does not depend on the record that
            // refresh() received.
            const QString caseId = c.id;
            // Edit reports only the student's address. Delete reports the address and this case's
            // id.
            connect(edit, &QPushButton::clicked, this, [this] { emit editCasePressed(email_); });
            connect(remove, &QPushButton::clicked, this, [this, caseId] { emit deleteCasePressed(email_, caseId); });
            // Names both buttons after the university, the course and the student, falling back to
            // the address when the name is blank, so otherwise identical buttons on the card can
            // be told apart.
            const QString item = c.universityName + QStringLiteral(" · ") + c.courseName + QStringLiteral(", ")
                + (student.name.trimmed().isEmpty() ? student.email : student.name);
            nameForItem(edit, item);
            nameForItem(remove, item);
            buttons->addWidget(edit);
            buttons->addWidget(remove);
            buttons->addStretch(1);
            column->addLayout(buttons);
            block->setStyleSheet(QStringLiteral("QWidget#applicationCaseBlock { background: #FBF7EF; border: 1px solid "
                                                "#EBE4D5; border-radius: 16px; }"));
            // A plain QWidget paints a style-sheet background only with this attribute, so without
            // it the block's fill and border would not appear.
            block->setAttribute(Qt::WA_StyledBackground);
            rows.append(block);
        }
        return rows;
    });
}

// Unlike the other sections, this one has no keys and keeps its existing rows. For example, three
// rows and two documents means rows 0 and 1 take the new documents and row 2 is deleted. One row
// and three documents means row 0 is updated and two new rows are appended.
void StudentCaseCard::refreshDocuments(const StudentRecord& student)
{
    const bool any = !student.uploadedDocuments.isEmpty();
    uploads_.box->setVisible(any);
    // Rows stay and take the documents in order, each asking afresh for its address.
    QList<StaffDocumentRow*> rows;
    // Only this method adds rows to the uploads section, so every item in it is a
    // StaffDocumentRow.
    for (int i = 0; i < uploads_.rows->count(); ++i)
        rows.append(static_cast<StaffDocumentRow*>(uploads_.rows->itemAt(i)->widget()));
    int index = 0;
    for (const auto& [label, fileName] : student.uploadedDocuments) {
        if (index < rows.size())
            rows[index]->setDocument(label, fileName);
        else
            uploads_.rows->addWidget(new StaffDocumentRow(store_, student.email, label, fileName));
        ++index;
    }
    // Surplus rows are removed from the end back to the first unused index. For example, index 2
    // with three rows removes only row 2.
    for (int i = int(rows.size()) - 1; i >= index; --i) {
        uploads_.rows->removeWidget(rows[i]);
        delete rows[i];
    }
}

// Searches all descendants by object name, including case blocks. The fixed buttons and the
// casework buttons all have distinct names.
QPushButton* StudentCaseCard::button(const QString& objectName) const
{
    return findChild<QPushButton*>(objectName);
}

QPushButton* StudentCaseCard::caseButton(const QString& caseId, const QString& objectName) const
{
    // Matches a block by its caseId property and then looks for the named button inside it only.
    // An unknown id returns null.
    for (QWidget* block : findChildren<QWidget*>(QStringLiteral("applicationCaseBlock"))) {
        if (block->property("caseId").toString() == caseId)
            return block->findChild<QPushButton*>(objectName);
    }
    return nullptr;
}

QStringList StudentCaseCard::sectionTitles() const
{
    QStringList titles;
    for (const Section* section : { &saved_, &requested_, &cases_, &uploads_, &shared_, &notes_, &contacts_ }) {
        // isVisibleTo(this) ignores whether the card itself is shown, so the titles are correct
        // even for a card that is not on screen.
        if (section->box->isVisibleTo(this))
            titles.append(section->box->property("sectionTitle").toString());
    }
    return titles;
}

void StudentCaseCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(theme::color(theme::kBorder), 1));
    p.setBrush(Qt::white);
    // Insets the rectangle by half a pixel, so the 1-pixel pen lands on whole pixels and stays
    // inside the widget. The corner radius is 22.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 22, 22);
}

} // namespace velmora
