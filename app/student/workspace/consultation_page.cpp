/*
 * Builds the consultation booking page. A hero summary sits above a side panel of guidance, placed
 * beside or above a form with name, email, topic cards, slot cards and notes; a history of the
 * student's consultations follows, with change and cancel controls on scheduled rows. Every read
 * and operation goes through a ConsultationBooking, which refresh takes from the store on first
 * use when none was given. refresh fills empty fields from the student record and redraws the hero
 * counts, slot cards, guidance banner and history. The history is rebuilt from scratch each time,
 * so focus and busy state are carried across by consultation id. Booking, rescheduling and
 * cancelling run as coroutines detached on the store, each under an ActionGuard, and show a notice
 * on success.
 */
#include "app/student/workspace/consultation_page.h"

#include "app/shell/machinery/scroll_content.h"

#include "app/shell/kit/accessibility.h"
#include "app/shell/kit/field_lines.h"
#include "app/shell/kit/flow_layout.h"
#include "app/shell/kit/hero_summary.h"
#include "app/shell/kit/pressable_surface.h"
#include "app/shell/kit/section_card.h"
#include "app/shell/kit/status_banner.h"
#include "app/shell/kit/text_block.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/action_guard.h"
#include "app/shell/machinery/dialog_sizing.h"
#include "app/shell/machinery/focus_order.h"
#include "app/shell/machinery/form_errors.h"
#include "app/shell/machinery/notices.h"
#include "app/store/velmora_store.h"
#include "app/student/workspace/workspace_cards.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora {

namespace {

constexpr int kPanelPadding = 16;
// Applied only while the side panel sits beside the form; stacked, it takes the full width.
constexpr int kSideWidth = 290;
constexpr int kSideGap = 18;
constexpr int kStackGap = 16;
constexpr int kCardGap = 12;
// Accent fill of a selected card and the side panel, and the colour of the page's icons.
constexpr QRgb kDarkTeal = 0xFF0C4A4E;
// Tint of a "Scheduled" status pill and of the guidance banner.
constexpr QRgb kScheduledTint = 0xFFEAF3F1;
// Tint of any other status pill and of the no-slots banner.
constexpr QRgb kOtherTint = 0xFFF7F1E4;

// Also the first entry of topics(), and the topic used when the page is given none; it must equal
// a card label for a card to show as selected.
const QString kDefaultTopic = QStringLiteral("University & course guidance");

// A plain widget that paints one rounded rectangle. It is used for the side panel, the support
// box, the form and each history row.
class ConsultationPanel : public QWidget {
public:
    ConsultationPanel(QColor fill, QColor border, double radius)
        : fill_(fill)
        , border_(border)
        , radius_(radius)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The border is drawn only when its colour has some alpha; a transparent border leaves the
        // fill alone.
        p.setPen(border_.alpha() ? QPen(border_, 1) : QPen(Qt::NoPen));
        p.setBrush(fill_);
        // The half-pixel inset keeps the one-pixel pen inside the widget, so the border is not
        // clipped at the edges.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
    }

private:
    QColor fill_;
    QColor border_;
    double radius_;
};

// A themed label restyled in white; a weight of -1 is passed through to styleLabel as given.
QLabel* whiteText(const QString& text, theme::TextRole role, int weight = -1)
{
    auto* label = theme::label(text, role);
    theme::styleLabel(label, role, Qt::white, weight);
    return label;
}

// Hidden until validate sets a message; the name lets the field's error be found by its field
// name.
QLabel* errorLabel(const QString& name)
{
    auto* label = theme::label(QString(), theme::TextRole::BodySmall);
    label->setObjectName(name);
    theme::styleLabel(label, theme::TextRole::BodySmall, QColor::fromRgb(0xFFB3261E));
    label->hide();
    return label;
}

// White on a selected card, ink otherwise. heightForWidth measures with the unselected style; the
// two differ only in colour, so selection does not change a card's height.
TextStyle cardLabelStyle(bool selected)
{
    return { theme::font(theme::TextRole::TitleSmall, QFont::DemiBold),
        selected ? QColor(Qt::white) : theme::color(theme::kInk), 0, 2 };
}

TextStyle cardSubtitleStyle(bool selected)
{
    return { theme::font(theme::TextRole::BodySmall),
        selected ? QColor(255, 255, 255, 210) : theme::color(theme::kMutedInk), 0, 1 };
}

} // namespace

// ---- Choice card ---------------------------------------------------------------------------

ConsultationChoiceCard::ConsultationChoiceCard(QString label, AnyIcon icon, QString subtitle, QWidget* parent)
    : QWidget(parent)
    , surface_(new PressableSurface(this, label))
    , label_(std::move(label))
    , subtitle_(std::move(subtitle))
    , icon_(icon)
{
    setObjectName(QStringLiteral("consultationChoiceCard"));
    surface_->setDescription(subtitle_);
    surface_->setChecked(false);
    // The card does not select itself on a press; it only emits chosen, and its owner decides what
    // is selected.
    connect(surface_, &PressableSurface::pressed, this, &ConsultationChoiceCard::chosen);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Height-for-width lets the grid and layouts ask heightForWidth, since wrapped text grows
    // taller as the card narrows.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ConsultationChoiceCard::setSelected(bool selected)
{
    // Setting the same state again skips the surface update and the repaint.
    if (selected == selected_)
        return;
    selected_ = selected;
    surface_->setChecked(selected);
    update();
}

int ConsultationChoiceCard::heightForWidth(int width) const
{
    // The text column is the width minus the 14 px left padding, the 40 px icon square, a 12 px
    // gap, the 14 px right padding and 30 px kept for the check mark, never under 40. A 240 px
    // card leaves 130 px.
    const double textWidth = std::max(40, width - 14 - 40 - 12 - 14 - 30);
    double text = textHeight(label_, cardLabelStyle(false), textWidth);
    if (!subtitle_.trimmed().isEmpty())
        text += 2 + textHeight(subtitle_, cardSubtitleStyle(false), textWidth);
    // At least the icon's 40 px, plus 14 px padding above and below. A one-line label 20 px tall
    // still gives a 68 px card.
    return int(std::max(40.0, text) + 28);
}

QSize ConsultationChoiceCard::sizeHint() const
{
    // Measured at a 240 px width; the grid gives the real width through arrange.
    return QSize(240, heightForWidth(240));
}

void ConsultationChoiceCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(selected_ ? QPen(Qt::NoPen) : QPen(theme::color(theme::kBorder), 1));
    p.setBrush(selected_ ? theme::color(kDarkTeal) : QColor::fromRgb(0xFFFFFDF9));
    p.drawRoundedRect(box, 18, 18);

    // The 40 px icon square sits 14 px from the left edge, centred vertically.
    const QRectF square(box.left() + 14, box.top() + (box.height() - 40) / 2, 40, 40);
    p.setPen(Qt::NoPen);
    p.setBrush(selected_ ? QColor(255, 255, 255, 36) : theme::mix(theme::color(kDarkTeal), Qt::white, 0.88));
    p.drawRoundedRect(square, 12, 12);
    // The 20 px icon is offset 10 px, which centres it in the 40 px square.
    p.drawPixmap(QPointF(square.left() + 10, square.top() + 10),
        anyIconPixmap(icon_, 20, selected_ ? QColor(Qt::white) : theme::color(kDarkTeal), devicePixelRatioF()));

    const double textLeft = square.right() + 12;
    // Mirrors the deduction in heightForWidth, so the painted text wraps about as it was measured.
    const double textWidth = std::max(40.0, box.right() - 14 - 30 - textLeft);
    const TextStyle labelStyle = cardLabelStyle(selected_);
    const TextStyle subtitleStyle = cardSubtitleStyle(selected_);
    double height = textHeight(label_, labelStyle, textWidth);
    const bool hasSubtitle = !subtitle_.trimmed().isEmpty();
    if (hasSubtitle)
        height += 2 + textHeight(subtitle_, subtitleStyle, textWidth);
    // The label and subtitle block is centred vertically as a whole.
    double y = box.top() + (box.height() - height) / 2;
    y += drawTextBlock(p, QPointF(textLeft, y), label_, labelStyle, textWidth) + 2;
    if (hasSubtitle)
        drawTextBlock(p, QPointF(textLeft, y), subtitle_, subtitleStyle, textWidth);
    // The check mark appears only on a selected card, in the strip kept free on the right.
    if (selected_)
        p.drawPixmap(QPointF(box.right() - 14 - 22, box.top() + (box.height() - 22) / 2),
            workspaceIconPixmap(WorkspaceIcon::CheckCircle, 22, Qt::white, devicePixelRatioF()));
}

// ---- Choice grid ---------------------------------------------------------------------------

ChoiceCardGrid::ChoiceCardGrid(QWidget* parent)
    : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Three columns from 760 px, two from 500 px, otherwise one. A 600 px grid gives two.
int ChoiceCardGrid::columnsFor(double width)
{
    if (width >= 760)
        return 3;
    return width >= 500 ? 2 : 1;
}

// Deletes the previous cards before taking the new ones, so no caller may keep pointers to them.
// The cards are reparented and shown by hand because arrange places them with setGeometry, not a
// layout.
void ChoiceCardGrid::setCards(QList<ConsultationChoiceCard*> cards)
{
    qDeleteAll(cards_);
    cards_ = std::move(cards);
    for (ConsultationChoiceCard* card : cards_) {
        card->setParent(this);
        card->show();
    }
    // Tab order follows the list order, so the keyboard walks the cards as they read.
    followTilesInTabOrder(this, QList<QWidget*>(cards_.begin(), cards_.end()));
    // Tells the parent layout that the height for a width may have changed.
    updateGeometry();
    arrange(width(), true);
}

// Cards share the width left after the gaps. At 600 px that is two columns of (600 - 12) / 2 = 294
// px. Each row takes the height of its tallest card, and rows stack 12 px apart. With apply false,
// only the total height is computed.
int ChoiceCardGrid::arrange(int width, bool apply) const
{
    const int columns = columnsFor(width);
    const double cardWidth = (width - kCardGap * (columns - 1)) / double(columns);
    double y = 0;
    for (int start = 0; start < cards_.size(); start += columns) {
        int rowHeight = 0;
        for (int i = start; i < std::min<int>(start + columns, cards_.size()); ++i)
            rowHeight = std::max(rowHeight, cards_[i]->heightForWidth(int(cardWidth)));
        if (apply)
            for (int i = start; i < std::min<int>(start + columns, cards_.size()); ++i)
                cards_[i]->setGeometry(QRectF((i - start) * (cardWidth + kCardGap), y, cardWidth, rowHeight).toRect());
        y += rowHeight + kCardGap;
    }
    // The gap after the last row is dropped; an empty grid is 0 tall.
    return cards_.isEmpty() ? 0 : int(y - kCardGap);
}

int ChoiceCardGrid::heightForWidth(int width) const
{
    return arrange(width, false);
}

QSize ChoiceCardGrid::sizeHint() const
{
    return QSize(600, heightForWidth(600));
}

QSize ChoiceCardGrid::minimumSizeHint() const
{
    // No minimum height, and a small minimum width, so the grid can shrink to one narrow column.
    return QSize(120, 0);
}

void ChoiceCardGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Cards are placed again after every resize, because no layout does it for them.
    arrange(width(), true);
}

// ---- Reschedule dialog -------------------------------------------------------------------

ConsultationRescheduleDialog::ConsultationRescheduleDialog(
    const ConsultationRecord& consultation, QStringList labels, const QWidget* sizing)
    : DialogCard(QStringLiteral("Change date and time"))
    , chooser_(new QComboBox)
{
    setObjectName(QStringLiteral("consultationRescheduleDialog"));
    setContentWidth(int(responsiveDialogWidth(sizing, 420)));
    auto* content = new ScrollContent;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(theme::label(
        QStringLiteral("Move ") + consultation.topic + QStringLiteral(" to another available consultation slot."),
        theme::TextRole::BodyMedium));
    chooser_->setObjectName(QStringLiteral("newSlotChooser"));
    chooser_->addItems(labels);
    // The booking's current slot is preselected while it is still on the list; otherwise the first
    // label is. changeConsultationTime never opens the dialog with an empty list.
    const qsizetype current = labels.indexOf(consultation.timeSlot);
    chooser_->setCurrentIndex(current >= 0 ? int(current) : 0);
    column->addWidget(theme::labelledField(QStringLiteral("New date and time"), chooser_));
    column->addWidget(theme::label(QStringLiteral("Velmora will confirm the updated slot in your portal and by email."),
        theme::TextRole::BodySmall));
    body()->addWidget(content);
    setInitialFocus(chooser_);
    addAction(QStringLiteral("Cancel"), Cancel)->setObjectName(QStringLiteral("rescheduleCancelButton"));
    addAction(QStringLiteral("Save new time"), Save, true)->setObjectName(QStringLiteral("rescheduleSaveButton"));
}

QString ConsultationRescheduleDialog::selectedSlot() const
{
    // The chooser's current text, one of the display labels passed in.
    return chooser_->currentText();
}

QCoro::Task<std::optional<QString>> showConsultationRescheduleDialog(
    QWidget* from, ConsultationRecord consultation, QStringList labels)
{
    auto* dialog = new ConsultationRescheduleDialog(consultation, std::move(labels), from);
    // Read when the dialog answers: the card itself is gone by the time this resumes.
    auto chosen = std::make_shared<QString>();
    // The shared string outlives the dialog, so the coroutine can still read the choice after the
    // card is deleted.
    QObject::connect(dialog, &DialogCard::finished, dialog, [dialog, chosen] { *chosen = dialog->selectedSlot(); });
    const int answer = co_await openDialog(from, dialog);
    // Cancel or any other dismissal gives nullopt. Save returns the choice even when it is the
    // current slot, and the caller compares.
    if (answer != ConsultationRescheduleDialog::Save)
        co_return std::nullopt;
    co_return QString(*chosen);
}

// ---- Page ---------------------------------------------------------------------------------

const QStringList& ConsultationPage::topics()
{
    // This order is the card order of the topic grid, and the first entry is the default topic.
    static const QStringList list = { kDefaultTopic, QStringLiteral("Accommodation & living support"),
        QStringLiteral("Part-time jobs & student life"), QStringLiteral("Application documentation"),
        QStringLiteral("Visa guidance"), QStringLiteral("Post-arrival support") };
    return list;
}

AnyIcon ConsultationPage::topicIcon(const QString& topic)
{
    // Keywords are tested in order and the first match wins. "University & course guidance"
    // contains "course", so it gets the book icon before "uni" is tested. "Visa guidance" gets the
    // verified-user icon. "Accommodation & living support" matches none and gets the support icon.
    const QString lower = topic.toLower();
    if (lower.contains(QLatin1String("visa")))
        return Icon::VerifiedUser;
    if (lower.contains(QLatin1String("budget")))
        return WorkspaceIcon::Savings;
    if (lower.contains(QLatin1String("course")))
        return WorkspaceIcon::Book;
    if (lower.contains(QLatin1String("uni")))
        return Icon::School;
    return Icon::SupportAgent;
}

ConsultationPage::ConsultationPage(QString email, std::optional<QString> topic, std::optional<QString> note,
    std::optional<ConsultationBooking> booking, QWidget* parent)
    : QWidget(parent)
    , email_(std::move(email))
    , bookingGiven_(booking.has_value())
    , topic_(topic.value_or(kDefaultTopic))
{
    setObjectName(QStringLiteral("consultationPage"));
    if (booking)
        booking_ = std::move(*booking);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("consultationScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // No horizontal scrolling: the content follows the viewport width, and the flow layouts and
    // grids wrap to it.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new ScrollContent;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kPanelPadding, kPanelPadding, kPanelPadding, kPanelPadding);
    column->setSpacing(18);
    column->setAlignment(Qt::AlignTop);

    hero_ = new HeroSummary(QStringLiteral("Book a consultation"),
        QStringLiteral("Schedule a guided session with your team to understand the university, location, budget, "
                       "visa path, and next steps."),
        {});
    column->addWidget(hero_);

    panelHolder_ = new QWidget;
    panelHolder_->setObjectName(QStringLiteral("bookingPanel"));
    panel_ = new QBoxLayout(QBoxLayout::TopToBottom, panelHolder_);
    panel_->setContentsMargins(0, 0, 0, 0);
    panel_->setSpacing(kStackGap);
    // The side panel comes first and the form takes the stretch; applyWidths later switches
    // between stacked and side by side.
    panel_->addWidget(buildSidePanel(), 0, Qt::AlignTop);
    panel_->addWidget(buildForm(), 1);
    column->addWidget(panelHolder_);

    auto* historyBody = new QWidget;
    auto* historyColumn = new QVBoxLayout(historyBody);
    historyColumn->setContentsMargins(0, 0, 0, 0);
    historyColumn->setSpacing(10);
    historyEmpty_ = theme::label(QStringLiteral("No consultations booked yet."), theme::TextRole::BodyMedium);
    historyEmpty_->setObjectName(QStringLiteral("historyEmpty"));
    historyColumn->addWidget(historyEmpty_);
    historyRows_ = new QVBoxLayout;
    historyRows_->setSpacing(10);
    historyColumn->addLayout(historyRows_);
    history_ = new SectionCard(QStringLiteral("Consultation history"), historyBody);
    history_->setObjectName(QStringLiteral("consultationHistory"));
    column->addWidget(history_);

    scroll->setWidget(content);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    // This has to follow buildForm, which creates emailField_ and notes_. The given email shows
    // before the student record is found.
    emailField_->setText(email_);
    if (note)
        notes_->setPlainText(*note);
    // A topic that matches no card leaves every card unselected, but it is still the topic that
    // gets booked.
    selectTopic(topic_);
    // Resizes of the holder and the form reach eventFilter, which runs applyWidths again on their
    // own widths.
    panelHolder_->installEventFilter(this);
    form_->installEventFilter(this);
}

QWidget* ConsultationPage::buildSidePanel()
{
    auto* side = new ConsultationPanel(theme::color(kDarkTeal), Qt::transparent, 26);
    // Kept for applyWidths, which fixes or frees its width.
    side_ = side;
    side_->setObjectName(QStringLiteral("consultationSidePanel"));
    auto* column = new QVBoxLayout(side_);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(12);
    column->addWidget(
        workspacePill(QStringLiteral("Consultation flow"), QColor(255, 255, 255, 38), Qt::white), 0, Qt::AlignLeft);
    column->addWidget(whiteText(QStringLiteral("Book the right Velmora session in a clearer, guided way."),
        theme::TextRole::TitleLarge, QFont::Bold));
    column->addWidget(whiteText(QStringLiteral("Choose your topic, reserve a time, and leave the context the team "
                                               "should prepare before meeting you."),
        theme::TextRole::BodyMedium));
    for (const char* text : { "Guided advice on university fit, course options, budget, visa steps, and next actions.",
             "Confirmation stays visible inside the app, and staff can help reschedule later if needed.",
             "Use notes to highlight priorities like London, part-time work, accommodation, or visa concerns." })
        column->addWidget(new FeatureBullet(QString::fromLatin1(text)));
    auto* support = new ConsultationPanel(QColor(255, 255, 255, 24), QColor(255, 255, 255, 50), 18);
    support->setObjectName(QStringLiteral("availableSupport"));
    auto* supportColumn = new QVBoxLayout(support);
    supportColumn->setContentsMargins(16, 14, 16, 14);
    supportColumn->setSpacing(6);
    supportColumn->addWidget(whiteText(QStringLiteral("Available support"), theme::TextRole::TitleSmall, QFont::Bold));
    for (const char* line : { "Online consultation", "Guided application advice", "Follow-up visible in your portal" })
        supportColumn->addWidget(whiteText(QString::fromLatin1(line), theme::TextRole::BodyMedium));
    column->addWidget(support);
    // The stretch keeps the text at the top when the stacked or side-by-side layout makes the
    // panel taller than its content.
    column->addStretch(1);
    return side_;
}

QWidget* ConsultationPage::buildForm()
{
    auto* form = new ConsultationPanel(QColor::fromRgb(0xFFFFFCF6), theme::color(theme::kBorder), 26);
    form_ = form;
    form_->setObjectName(QStringLiteral("consultationForm"));
    auto* column = new QVBoxLayout(form_);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto* head = new QHBoxLayout;
    auto* headTexts = new QVBoxLayout;
    headTexts->setSpacing(4);
    headTexts->addWidget(theme::label(QStringLiteral("Secure your consultation"), theme::TextRole::TitleLarge));
    headTexts->addWidget(theme::label(
        QStringLiteral("Choose the topic, reserve a suitable slot, and tell Velmora what you want covered."),
        theme::TextRole::BodyMedium));
    head->addLayout(headTexts, 1);
    auto* eventIcon = new QLabel;
    eventIcon->setPixmap(workspaceIconPixmap(WorkspaceIcon::Event, 28, theme::color(kDarkTeal), devicePixelRatioF()));
    head->addWidget(eventIcon, 0, Qt::AlignTop);
    column->addLayout(head);

    fieldsRow_ = new QWidget;
    auto* flow = new FlowLayout(14, 14, fieldsRow_);
    flow->setContentsMargins(0, 0, 0, 0);
    // Two fields to a row where the form is wide enough, else one; never wider than 300.
    flow->setItemWidth([](int, int width) {
        // Example: a 500 px row is under 640, so each field is min(300, 500) = 300 px wide and
        // they stack. A 100 px row is raised to 120.
        return std::max(120, width >= 640 ? std::min(300, (width - 14) / 2) : std::min(300, width));
    });
    const auto field
        = [this, flow](const QString& label, AnyIcon icon, QLineEdit*& edit, QLabel*& error, const QString& name) {
              edit = new QLineEdit;
              edit->setObjectName(name);
              edit->addAction(makeAnyIcon(icon, theme::color(theme::kMutedInk)), QLineEdit::LeadingPosition);
              error = errorLabel(name + QStringLiteral("Error"));
              auto* block = new QWidget;
              auto* blockColumn = new QVBoxLayout(block);
              blockColumn->setContentsMargins(0, 0, 0, 0);
              blockColumn->setSpacing(4);
              blockColumn->addWidget(theme::labelledField(label, edit));
              blockColumn->addWidget(error);
              flow->addWidget(block);
              fieldBlocks_.append(block);
          };
    field(QStringLiteral("Student name"), Icon::Person, name_, nameError_, QStringLiteral("studentName"));
    field(QStringLiteral("Student email"), Icon::Mail, emailField_, emailError_, QStringLiteral("studentEmail"));
    column->addWidget(fieldsRow_);

    column->addWidget(theme::label(QStringLiteral("Choose a consultation topic"), theme::TextRole::TitleSmall));
    topicGrid_ = new ChoiceCardGrid;
    topicGrid_->setObjectName(QStringLiteral("topicGrid"));
    QList<ConsultationChoiceCard*> topicCards;
    for (const QString& topic : topics()) {
        auto* card = new ConsultationChoiceCard(topic, topicIcon(topic));
        // Each card captures its own topic string; choosing it updates topic_ and the selection
        // marks without a refresh.
        connect(card, &ConsultationChoiceCard::chosen, this, [this, topic] { selectTopic(topic); });
        topicCards.append(card);
    }
    topicGrid_->setCards(topicCards);
    column->addWidget(topicGrid_);

    column->addWidget(theme::label(QStringLiteral("Choose a preferred time slot"), theme::TextRole::TitleSmall));
    // Starts empty; refreshSlots fills it from the booking's bookable slots.
    slotGrid_ = new ChoiceCardGrid;
    slotGrid_->setObjectName(QStringLiteral("slotGrid"));
    column->addWidget(slotGrid_);
    noSlots_ = new StatusBanner(QStringLiteral("No consultation times are currently published. Velmora will share "
                                               "availability here soon."),
        QColor::fromRgb(kOtherTint));
    noSlots_->setObjectName(QStringLiteral("noSlotsBanner"));
    noSlots_->hide();
    column->addWidget(noSlots_);
    // Hidden until refresh finds a non-empty guidance note.
    guidance_ = new StatusBanner(QString(), QColor::fromRgb(kScheduledTint), Icon::InfoOutline);
    guidance_->setObjectName(QStringLiteral("guidanceBanner"));
    guidance_->hide();
    column->addWidget(guidance_);

    notes_ = new QPlainTextEdit;
    notes_->setObjectName(QStringLiteral("consultationNotes"));
    notes_->setPlaceholderText(QStringLiteral(
        "Example: interested in London universities, private accommodation, part-time jobs, and visa planning."));
    showLines(notes_, 4);
    column->addWidget(theme::labelledField(QStringLiteral("Notes for Velmora"), notes_));

    book_ = theme::filledButton(QStringLiteral("Book consultation"));
    book_->setObjectName(QStringLiteral("bookConsultationButton"));
    book_->setIcon(makeIcon(Icon::Check, Qt::white));
    auto* bookRow = new QHBoxLayout;
    bookRow->addWidget(book_);
    bookRow->addStretch(1);
    column->addLayout(bookRow);
    // The booking runs detached on the store, so the click handler returns at once.
    connect(book_, &QPushButton::clicked, this, [this] {
        VelmoraScope::find(this)->store().detach(bookConsultation(), QStringLiteral("Consultation booking"));
    });
    // Pressing Return in either text field clicks the book button.
    for (QLineEdit* field : { name_, emailField_ })
        connect(field, &QLineEdit::returnPressed, book_, &QPushButton::click);
    return form_;
}

void ConsultationPage::selectTopic(const QString& topic)
{
    topic_ = topic;
    // Only the selection marks change here; nothing is emitted and no refresh runs.
    for (ConsultationChoiceCard* card : topicGrid_->cards())
        card->setSelected(card->label() == topic_);
}

QList<ConsultationChoiceCard*> ConsultationPage::topicCards() const
{
    return topicGrid_->cards();
}

QList<ConsultationChoiceCard*> ConsultationPage::slotCards() const
{
    return slotGrid_->cards();
}

bool ConsultationPage::sidePanelBeside() const
{
    // applyWidths sets the direction, so this reflects the last width it saw.
    return panel_->direction() == QBoxLayout::LeftToRight;
}

QList<QWidget*> ConsultationPage::historyRows() const
{
    QList<QWidget*> rows;
    // Only widget items count; the layout holds nothing else.
    for (int i = 0; i < historyRows_->count(); ++i)
        if (QWidget* row = historyRows_->itemAt(i)->widget())
            rows.append(row);
    return rows;
}

void ConsultationPage::refillEmptyFields()
{
    // Drawing never inserts: a student not loaded yet leaves the fields as they are.
    const StudentRecord* student = VelmoraScope::find(this)->store().findStudent(email_);
    if (!student)
        return;
    // Only empty fields are filled, so text the student typed survives every refresh.
    if (name_->text().isEmpty())
        name_->setText(student->name);
    if (emailField_->text().isEmpty())
        emailField_->setText(student->email);
}

void ConsultationPage::refresh()
{
    VelmoraStore& store = VelmoraScope::of(this);
    // The store's booking set is built on the first refresh and kept after that; a set unset by
    // the constructor has no bookableSlots, and that is the test. A set handed in is never
    // replaced.
    if (!bookingGiven_ && !booking_.bookableSlots)
        booking_ = storeConsultationBooking(store);
    refillEmptyFields();
    // Read once, so the hero's count and the history drawn below agree.
    const QList<ConsultationRecord> consultations = booking_.consultationsFor(email_);
    // Booked counts every consultation returned, whatever its status.
    hero_->setContent(hero_->title(), hero_->subtitle(),
        { { QStringLiteral("Formats"), QStringLiteral("Online") },
            { QStringLiteral("Topics"), QString::number(topics().size()) },
            { QStringLiteral("Booked"), QString::number(consultations.size()) } });
    refreshSlots();
    const QString note = booking_.guidanceNote();
    guidance_->setMessage(note);
    // An empty note hides the banner instead of showing an empty box.
    guidance_->setVisible(!note.isEmpty());
    refreshHistory(consultations);
}

void ConsultationPage::refreshSlots()
{
    const QList<BookableConsultationSlot> bookable = booking_.bookableSlots();
    bool offered = false;
    // The chosen slot is kept while it is still offered; otherwise the first bookable slot is
    // chosen. With no slots at all, timeSlot_ keeps its old value.
    for (const BookableConsultationSlot& slot : bookable)
        offered = offered || slot.displayLabel == timeSlot_;
    if (!offered && !bookable.isEmpty())
        timeSlot_ = bookable.first().displayLabel;
    // Cards are rebuilt only when the slot list differs, so an unchanged list keeps the same card
    // widgets, and with them the keyboard focus.
    if (bookable != shownSlots_) {
        shownSlots_ = bookable;
        QList<ConsultationChoiceCard*> cards;
        for (const BookableConsultationSlot& slot : bookable) {
            const QString subtitle
                = slot.staffName.trimmed().isEmpty() ? QString() : QStringLiteral("With ") + slot.staffName.trimmed();
            auto* card = new ConsultationChoiceCard(slot.slotLabel, Icon::Schedule, subtitle);
            // Each card shows slotLabel, but choosing and booking go by the display label, so that
            // label is stored on the card.
            card->setProperty("displayLabel", slot.displayLabel);
            const QString display = slot.displayLabel;
            // Choosing a card moves the selection marks at once, without waiting for a refresh.
            connect(card, &ConsultationChoiceCard::chosen, this, [this, display] {
                timeSlot_ = display;
                for (ConsultationChoiceCard* c : slotGrid_->cards())
                    c->setSelected(c->property("displayLabel").toString() == timeSlot_);
            });
            cards.append(card);
        }
        slotGrid_->setCards(cards);
    }
    // Marks the selection again, since timeSlot_ may have moved above even when the cards were
    // kept.
    for (ConsultationChoiceCard* card : slotGrid_->cards())
        card->setSelected(card->property("displayLabel").toString() == timeSlot_);
    slotGrid_->setVisible(!bookable.isEmpty());
    // Exactly one of the grid and the no-slots banner is shown.
    noSlots_->setVisible(bookable.isEmpty());
}

// Example: with rows A, B and C where B has no enabled button, asking for B gives C's first
// enabled button, else A's, else the book button. A row that lacks the named control but has other
// enabled buttons gives its first one.
QWidget* ConsultationPage::historyControl(const QString& consultationId, const QString& name) const
{
    const QList<QWidget*> rows = historyRows();
    // Disabled buttons are skipped. Returns the enabled button with the wanted name, else the
    // first enabled one, else null.
    const auto controlIn = [](QWidget* row, const QString& wanted) -> QWidget* {
        QPushButton* first = nullptr;
        for (QPushButton* button : row->findChildren<QPushButton*>()) {
            if (!button->isEnabled())
                continue;
            if (button->objectName() == wanted)
                return button;
            if (!first)
                first = button;
        }
        return first;
    };
    // at stays -1 when no row has the id. The downward search then starts from the first row, and
    // the upward one does nothing.
    qsizetype at = -1;
    for (qsizetype i = 0; i < rows.size() && at < 0; ++i)
        if (rows[i]->property("consultationId").toString() == consultationId)
            at = i;
    if (at >= 0)
        if (QWidget* control = controlIn(rows[at], name))
            return control;
    // A row that lost its controls (a cancelled booking) hands on to the nearest row
    // below that has some, then above, then to the booking form.
    for (qsizetype i = at + 1; i < rows.size(); ++i)
        if (QWidget* control = controlIn(rows[i], QString()))
            return control;
    for (qsizetype i = at - 1; i >= 0; --i)
        if (QWidget* control = controlIn(rows[i], QString()))
            return control;
    return book_;
}

void ConsultationPage::refreshHistory(const QList<ConsultationRecord>& consultations)
{
    // The rows are drawn anew; a control of theirs that had the focus hands it to the
    // same control of the new row.
    QString focusedRow;
    QString focusedControl;
    // The focus is captured before the rows are deleted; afterwards the focused widget no longer
    // exists.
    if (QWidget* focus = window()->focusWidget())
        for (QWidget* row : historyRows())
            if (row->isAncestorOf(focus)) {
                focusedRow = row->property("consultationId").toString();
                focusedControl = focus->objectName();
            }
    // Old rows and their buttons are deleted here; any handler they had is gone with them.
    while (QLayoutItem* item = historyRows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    historyEmpty_->setVisible(consultations.isEmpty());
    for (const ConsultationRecord& c : consultations) {
        // Only an exact "Scheduled" status gets change and cancel controls; any other status shows
        // the student name instead.
        const bool scheduled = c.status == QLatin1String("Scheduled");
        auto* row = new ConsultationPanel(Qt::white, theme::color(theme::kBorder), 18);
        row->setObjectName(QStringLiteral("consultationRow"));
        row->setProperty("consultationId", c.id);
        auto* flow = new FlowLayout(12, 10, row);
        flow->setContentsMargins(14, 12, 14, 12);
        auto* icon = new QLabel;
        icon->setPixmap(iconPixmap(Icon::Calendar, 22, theme::color(kDarkTeal), devicePixelRatioF()));
        flow->addWidget(icon);
        auto* facts = new QWidget;
        // A fixed width for the facts column makes rows wrap their buttons at the same widths.
        facts->setFixedWidth(280);
        auto* factsColumn = new QVBoxLayout(facts);
        factsColumn->setContentsMargins(0, 0, 0, 0);
        factsColumn->setSpacing(4);
        auto* topic = theme::label(c.topic, theme::TextRole::TitleSmall);
        topic->setObjectName(QStringLiteral("rowTopic"));
        factsColumn->addWidget(topic);
        auto* slot = theme::label(c.timeSlot, theme::TextRole::BodyMedium);
        slot->setObjectName(QStringLiteral("rowSlot"));
        factsColumn->addWidget(slot);
        auto* status = workspacePill(
            c.status, QColor::fromRgb(scheduled ? kScheduledTint : kOtherTint), theme::color(theme::kInk));
        status->setObjectName(QStringLiteral("rowStatus"));
        factsColumn->addWidget(status, 0, Qt::AlignLeft);
        flow->addWidget(facts);
        if (scheduled) {
            auto* change = theme::outlinedButton(QStringLiteral("Change date & time"));
            change->setObjectName(QStringLiteral("changeTimeButton"));
            change->setIcon(makeIcon(Icon::Schedule, theme::color(kDarkTeal)));
            auto* cancel = theme::textButton(QStringLiteral("Cancel"));
            cancel->setObjectName(QStringLiteral("cancelConsultationButton"));
            cancel->setIcon(makeWorkspaceIcon(WorkspaceIcon::Close, theme::color(kDarkTeal)));
            // A row rebuilt while its action runs keeps its controls disabled.
            const bool busy = busyConsultations_.contains(c.id);
            change->setEnabled(!busy);
            cancel->setEnabled(!busy);
            // One pair per booking: the names say which.
            nameForItem(change, c.topic + QStringLiteral(", ") + c.timeSlot);
            nameForItem(cancel, c.topic + QStringLiteral(", ") + c.timeSlot);
            flow->addWidget(change);
            flow->addWidget(cancel);
            // The record is copied into the handler, so the action works on the booking as drawn
            // even after the history is rebuilt. The buttons are passed on to be disabled at once.
            connect(change, &QPushButton::clicked, this, [this, c, change, cancel] {
                VelmoraScope::find(this)->store().detach(
                    changeConsultationTime(c, { change, cancel }), QStringLiteral("Consultation reschedule"));
            });
            connect(cancel, &QPushButton::clicked, this, [this, c, change, cancel] {
                VelmoraScope::find(this)->store().detach(
                    cancelConsultation(c, { change, cancel }), QStringLiteral("Consultation cancellation"));
            });
        } else {
            auto* name = theme::label(c.studentName, theme::TextRole::BodySmall);
            name->setObjectName(QStringLiteral("rowStudentName"));
            flow->addWidget(name);
        }
        historyRows_->addWidget(row);
    }
    // Tab order follows the rows from top to bottom.
    followTilesInTabOrder(historyRows_->parentWidget(), historyRows());
    // Focus goes to the same control in the rebuilt row, or to a neighbouring row's control, or to
    // the book button.
    if (!focusedRow.isEmpty())
        historyControl(focusedRow, focusedControl)->setFocus(Qt::OtherFocusReason);
}

bool ConsultationPage::validate()
{
    const bool nameOk = !name_->text().trimmed().isEmpty();
    // The email check only looks for an "@" anywhere, so "a@" passes.
    const bool emailOk = emailField_->text().contains(QLatin1Char('@'));
    nameError_->setText(nameOk ? QString() : QStringLiteral("Enter the student name."));
    nameError_->setVisible(!nameOk);
    emailError_->setText(emailOk ? QString() : QStringLiteral("Enter a valid email."));
    emailError_->setVisible(!emailOk);
    // Focus goes to the first failing field in form order, the name before the email.
    if (!nameOk)
        focusFirstError(name_, fieldBlocks_.value(0));
    else if (!emailOk)
        focusFirstError(emailField_, fieldBlocks_.value(1));
    return nameOk && emailOk;
}

QCoro::Task<> ConsultationPage::bookConsultation()
{
    if (!validate())
        co_return;
    // The chosen slot is looked up again by label. If it is no longer bookable, the booking stops
    // here with no message.
    const std::optional<BookableConsultationSlot> slot = booking_.slotByDisplayLabel(timeSlot_);
    if (!slot)
        co_return;
    // The guard disables the book button while the booking runs.
    ActionGuard guard(this, { book_ });
    // Label, topic and operation are copied before the await, so the notice names what was
    // actually booked even if the form changes meanwhile.
    const QString label = slot->displayLabel;
    const QString topic = topic_;
    auto book = booking_.book;
    // A failed run ends here. On success the notice shows; the form is not cleared.
    if (!co_await guard.run(book(notes_->toPlainText().trimmed(), email_, name_->text().trimmed(), label, topic)))
        co_return;
    showNotice(this,
        QStringLiteral("Consultation booked for ") + label + QStringLiteral(" on ") + topic
            + QStringLiteral(". Velmora will send a confirmation email to your inbox automatically, and you can change "
                             "the date and time later from your portal if needed."));
}

QCoro::Task<> ConsultationPage::changeConsultationTime(ConsultationRecord consultation, QList<QWidget*> controls)
{
    // With no slot labels available, nothing opens.
    const QStringList labels = booking_.availableSlots();
    if (labels.isEmpty())
        co_return;
    ActionGuard guard(this, {});
    guard.keepFocus(controls);
    // Marking the id busy makes any history redraw during the dialog draw this row's buttons
    // disabled too.
    setBusy(consultation.id, controls);
    const std::optional<QString> chosen = co_await showConsultationRescheduleDialog(this, consultation, labels);
    // The dialog can outlast the page; once the screen is gone, no member is touched.
    if (guard.screenGone())
        co_return;
    bool moved = false;
    // Dismissing the dialog or choosing the same slot skips the store call, so moved stays false
    // and no notice shows.
    if (chosen && *chosen != consultation.timeSlot) {
        auto reschedule = booking_.reschedule;
        moved = co_await guard.run(reschedule(consultation.id, *chosen, email_));
        if (guard.screenGone())
            co_return;
    }
    // endBusy redraws the history with the buttons enabled; this must come before the focus
    // return, because historyControl skips disabled buttons.
    endBusy(consultation.id);
    returnFocusToRow(consultation.id, QStringLiteral("changeTimeButton"));
    if (moved)
        showNotice(this,
            consultation.topic + QStringLiteral(" has been moved to ") + *chosen
                + QStringLiteral(". A confirmation email will be sent automatically."));
}

QCoro::Task<> ConsultationPage::cancelConsultation(ConsultationRecord consultation, QList<QWidget*> controls)
{
    ActionGuard guard(this, {});
    guard.keepFocus(controls);
    // The row's buttons stay disabled, and are drawn disabled in any redraw, until endBusy.
    setBusy(consultation.id, controls);
    auto cancel = booking_.cancel;
    const bool cancelled = co_await guard.run(cancel(consultation.id, email_));
    if (guard.screenGone())
        co_return;
    // The redraw drops a row whose booking is no longer scheduled, so the focus return falls to a
    // neighbouring row or the book button.
    endBusy(consultation.id);
    returnFocusToRow(consultation.id, QStringLiteral("cancelConsultationButton"));
    if (cancelled)
        showNotice(this, consultation.topic + QStringLiteral(" has been cancelled."));
}

void ConsultationPage::setBusy(const QString& consultationId, const QList<QWidget*>& controls)
{
    // refreshHistory reads this set to draw a rebuilt row's controls disabled.
    busyConsultations_.insert(consultationId);
    for (QWidget* control : controls)
        control->setEnabled(false);
}

void ConsultationPage::endBusy(const QString& consultationId)
{
    busyConsultations_.remove(consultationId);
    // The row may have been rebuilt meanwhile; drawing the history again enables it.
    refreshHistory(booking_.consultationsFor(email_));
}

void ConsultationPage::returnFocusToRow(const QString& consultationId, const QString& control)
{
    // The page held the focus while the row was busy, and the row was drawn anew since.
    QWidget* focus = window()->focusWidget();
    // Focus is returned only when nothing has it or the page itself holds it; a focus the student
    // moved elsewhere is left alone.
    if (!focus || focus == this)
        historyControl(consultationId, control)->setFocus(Qt::OtherFocusReason);
}

void ConsultationPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applyWidths();
}

bool ConsultationPage::eventFilter(QObject* watched, QEvent* event)
{
    // Only resizes of the holder and the form trigger it; every event, these included, still goes
    // on to the base filter.
    if (event->type() == QEvent::Resize && (watched == panelHolder_ || watched == form_))
        applyWidths();
    return QWidget::eventFilter(watched, event);
}

void ConsultationPage::applyWidths()
{
    const int inner = panelHolder_->width();
    // Side by side from a 980 px holder width. A 1000 px holder puts the 290 px panel beside the
    // form with an 18 px gap, leaving 692 px for the form. At 979 px they stack with a 16 px gap.
    const bool beside = inner >= 980;
    panel_->setDirection(beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    panel_->setSpacing(beside ? kSideGap : kStackGap);
    if (beside)
        side_->setFixedWidth(kSideWidth);
    else {
        // Stacked, the fixed width is lifted so the side panel spans the full width.
        side_->setMinimumWidth(0);
        side_->setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

QWidget* buildConsultationPage(const QString& email, std::optional<QString> topic, std::optional<QString> note)
{
    // No booking set is passed, so the page uses the store's from its first refresh.
    return new ConsultationPage(email, std::move(topic), std::move(note));
}

} // namespace velmora
