#include "app/shell/kit/accessibility.h"

#include "app/shell/kit/hero_summary.h"
#include "app/shell/kit/info_chip.h"
#include "app/shell/kit/pressable_surface.h"
#include "app/shell/kit/selectable_text.h"
#include "app/shell/kit/text_block.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTextCursor>

#include <algorithm>

namespace velmora {

namespace {

class PressableAccessible : public QAccessibleWidget {
public:
    explicit PressableAccessible(QWidget* card)
        : QAccessibleWidget(card, QAccessible::Button)
    {
    }

    QAccessible::Role role() const override
    {
        const PressableSurface* surface = PressableSurface::of(widget());
        return surface && surface->isActive() ? QAccessible::Button : QAccessible::Client;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (const PressableSurface* surface = PressableSurface::of(widget()); surface && surface->checked()) {
            state.checkable = true;
            state.checked = *surface->checked();
        }
        return state;
    }

    QStringList actionNames() const override
    {
        const PressableSurface* surface = PressableSurface::of(widget());
        if (!surface || !surface->isActive())
            return QAccessibleWidget::actionNames();
        return QAccessibleWidget::actionNames() << pressAction();
    }

    void doAction(const QString& action) override
    {
        if (action == pressAction()) {
            if (PressableSurface* surface = PressableSurface::of(widget()))
                surface->press();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
};

// A drawn text (a paragraph, a chip) read by the words it draws.
class DrawnTextAccessible : public QAccessibleWidget {
public:
    using Words = QString (*)(const QWidget*);

    DrawnTextAccessible(QWidget* drawn, Words words)
        : QAccessibleWidget(drawn, QAccessible::StaticText)
        , words_(words)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return words_(widget());
        return QAccessibleWidget::text(kind);
    }

private:
    Words words_;
};

// The words of the label that stands for `widget` (its buddy beside it), as a screen
// reader reads the label.
QString buddyLabelText(const QWidget* widget)
{
    const QWidget* parent = widget->parentWidget();
    if (!parent)
        return {};
    for (QLabel* label : parent->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (label->buddy() == widget) {
            QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(label);
            return reader ? reader->text(QAccessible::Name).trimmed() : label->text();
        }
    }
    return {};
}

// A screen reader reads a closed drop-down's choice as the selected item of its list,
// which Qt marks only while the list is open: marks the choice, or nothing when there
// is none. An open list keeps the item the pointer or the keys are on.
void markChoice(QComboBox* combo)
{
    QAbstractItemView* view = combo->view();
    QItemSelectionModel* selection = view ? view->selectionModel() : nullptr;
    if (!selection || view->isVisible())
        return;
    const QModelIndex chosen
        = combo->model()->index(combo->currentIndex(), combo->modelColumn(), combo->rootModelIndex());
    if (!chosen.isValid()) {
        if (selection->hasSelection())
            selection->clearSelection();
    } else if (!selection->isSelected(chosen) || selection->selectedIndexes().size() != 1) {
        selection->select(chosen, QItemSelectionModel::ClearAndSelect);
    }
}

// Keeps a drop-down's choice marked however the drop-down is filled or moved. A screen
// filling it under a QSignalBlocker silences the drop-down's own signals, so the marker
// also follows the rows of its list (whose signals the blocker leaves alone) and every
// repaint, which a change of choice always brings while the drop-down is shown. Each
// mark waits for the next turn: the list takes in new rows after the drop-down has
// chosen one.
class ChoiceMarker : public QObject {
    Q_OBJECT

public:
    explicit ChoiceMarker(QComboBox* combo)
        : QObject(combo)
        , combo_(combo)
    {
        markChoice(combo);
        QObject::connect(combo, &QComboBox::currentIndexChanged, this, &ChoiceMarker::markLater);
        QAbstractItemModel* model = combo->model();
        QObject::connect(model, &QAbstractItemModel::rowsInserted, this, &ChoiceMarker::markLater);
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, this, &ChoiceMarker::markLater);
        QObject::connect(model, &QAbstractItemModel::rowsMoved, this, &ChoiceMarker::markLater);
        QObject::connect(model, &QAbstractItemModel::layoutChanged, this, &ChoiceMarker::markLater);
        QObject::connect(model, &QAbstractItemModel::modelReset, this, &ChoiceMarker::markLater);
        combo->installEventFilter(this);
    }

    static void ensureFor(QComboBox* combo)
    {
        if (!combo->findChild<ChoiceMarker*>(QString(), Qt::FindDirectChildrenOnly))
            new ChoiceMarker(combo);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == combo_ && (event->type() == QEvent::Paint || event->type() == QEvent::Show))
            markLater();
        return false;
    }

private:
    void markLater()
    {
        if (pending_)
            return;
        pending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                pending_ = false;
                markChoice(combo_);
            },
            Qt::QueuedConnection);
    }

    QComboBox* combo_;
    bool pending_ = false;
};

// A drop-down is named by what it chooses (its own name, else its label), never by the
// value it shows: the value changes with every choice, and two drop-downs of one page
// often show the same one ("All"). The shown value is the drop-down's value.
class DropDownAccessible : public QAccessibleWidget {
public:
    explicit DropDownAccessible(QComboBox* combo)
        : QAccessibleWidget(combo, QAccessible::ComboBox)
    {
        ChoiceMarker::ensureFor(combo);
    }

    QString text(QAccessible::Text kind) const override
    {
        // What is read is what is marked, even before the marker's next turn.
        markChoice(comboBox());
        if (kind == QAccessible::Name) {
            QString name = widget()->accessibleName();
            if (name.isEmpty())
                name = buddyLabelText(widget());
            return name.isEmpty() ? comboBox()->currentText() : name;
        }
        if (kind == QAccessible::Value)
            return comboBox()->currentText();
        return QAccessibleWidget::text(kind);
    }

    // The list of choices, as Qt's own drop-down gives it.
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override
    {
        if (index != 0)
            return nullptr;
        markChoice(comboBox());
        return QAccessible::queryAccessibleInterface(comboBox()->view());
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child && child->object() == comboBox()->view() ? 0 : -1;
    }

    QStringList actionNames() const override { return { showMenuAction(), pressAction() }; }
    void doAction(const QString& action) override
    {
        if (action == showMenuAction() || action == pressAction())
            comboBox()->showPopup();
    }

private:
    QComboBox* comboBox() const { return static_cast<QComboBox*>(widget()); }
};

// A tab of a bar that switches pages (see kSwitchesPage).
class PageTabAccessible : public QAccessibleWidget {
public:
    explicit PageTabAccessible(QAbstractButton* tab)
        : QAccessibleWidget(tab, QAccessible::PageTab)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            QString name = button()->text();
            name.replace(QLatin1String("&&"), QLatin1String("&"));
            return name;
        }
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = button()->isCheckable() ? button()->isChecked() : button()->property("selected").toBool();
        return state;
    }

    QStringList actionNames() const override { return QAccessibleWidget::actionNames() << pressAction(); }
    void doAction(const QString& action) override
    {
        if (action == pressAction() || action == toggleAction()) {
            if (button()->isEnabled())
                button()->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

// One statistic tile of a hero, which the hero paints rather than holds as a widget.
class HeroStatAccessible : public QAccessibleInterface {
public:
    HeroStatAccessible(HeroSummary* hero, int index)
        : hero_(hero)
        , index_(index)
    {
    }

    bool isValid() const override { return hero_ && index_ < hero_->stats().size(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return hero_ ? hero_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(hero_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.readOnly = true;
        state.invisible = !hero_ || !hero_->isVisible();
        return state;
    }
    void setText(QAccessible::Text, const QString&) override { }
    QString text(QAccessible::Text kind) const override
    {
        if (kind != QAccessible::Name || !isValid())
            return {};
        const SummaryStat& stat = hero_->stats().at(index_);
        return stat.label + QStringLiteral(": ") + stat.value;
    }
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QList<QRectF> tiles = hero_->layoutFor(hero_->width()).tiles;
        if (index_ >= tiles.size())
            return {};
        const QRect tile = tiles.at(index_).toAlignedRect();
        return QRect(hero_->mapToGlobal(tile.topLeft()), tile.size());
    }

private:
    QPointer<HeroSummary> hero_;
    int index_;
};

// A hero is read as a group named by its title, its subtitle as description, with one
// text per statistic tile.
class HeroAccessible : public QAccessibleWidget {
public:
    explicit HeroAccessible(HeroSummary* hero)
        : QAccessibleWidget(hero, QAccessible::Grouping)
    {
    }
    ~HeroAccessible() override
    {
        for (QAccessible::Id id : std::as_const(statIds_))
            QAccessible::deleteAccessibleInterface(id);
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return hero()->title();
        if (kind == QAccessible::Description && widget()->accessibleDescription().isEmpty())
            return hero()->subtitle();
        return QAccessibleWidget::text(kind);
    }

    int childCount() const override { return int(hero()->stats().size()); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        while (statIds_.size() <= index)
            statIds_.append(
                QAccessible::registerAccessibleInterface(new HeroStatAccessible(hero(), int(statIds_.size()))));
        return QAccessible::accessibleInterface(statIds_.at(index));
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (int i = 0; i < std::min(int(statIds_.size()), childCount()); ++i)
            if (QAccessible::accessibleInterface(statIds_[i]) == child)
                return i;
        return -1;
    }

private:
    HeroSummary* hero() const { return static_cast<HeroSummary*>(widget()); }
    mutable QList<QAccessible::Id> statIds_;
};

// A scroll area is read by the name it is given, else by the nearest named widget
// around it (the dialog or page it scrolls), never as a nameless filler.
class ScrollAreaAccessible : public QAccessibleWidget {
public:
    explicit ScrollAreaAccessible(QScrollArea* area)
        : QAccessibleWidget(area, QAccessible::Pane)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind != QAccessible::Name || !widget()->accessibleName().isEmpty())
            return QAccessibleWidget::text(kind);
        for (const QWidget* w = widget()->parentWidget(); w; w = w->parentWidget()) {
            if (!w->accessibleName().isEmpty())
                return w->accessibleName();
            if (w->isWindow())
                return w->windowTitle();
        }
        return {};
    }
};

// A selectable text is read as the text as written: the breaks it shows to wrap a long
// run are no characters of it. Offsets, the caret and the selection are those of the
// written text.
class SelectableTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit SelectableTextAccessible(SelectableText* text)
        : QAccessibleWidget(text, QAccessible::StaticText)
    {
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.selectableText = true;
        return state;
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value || (kind == QAccessible::Name && widget()->accessibleName().isEmpty()))
            return textWidget()->text();
        return QAccessibleWidget::text(kind);
    }

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        const QTextCursor cursor = textWidget()->textCursor();
        if (selectionIndex != 0 || !cursor.hasSelection()) {
            *startOffset = *endOffset = 0;
            return;
        }
        *startOffset = textWidget()->writtenOffset(cursor.selectionStart());
        *endOffset = textWidget()->writtenOffset(cursor.selectionEnd());
    }
    int selectionCount() const override { return textWidget()->textCursor().hasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex != 0)
            return;
        QTextCursor cursor = textWidget()->textCursor();
        cursor.clearSelection();
        textWidget()->setTextCursor(cursor);
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex != 0)
            return;
        QTextCursor cursor = textWidget()->textCursor();
        cursor.setPosition(textWidget()->documentPosition(startOffset));
        cursor.setPosition(textWidget()->documentPosition(endOffset), QTextCursor::KeepAnchor);
        textWidget()->setTextCursor(cursor);
    }

    int cursorPosition() const override { return textWidget()->writtenOffset(textWidget()->textCursor().position()); }
    void setCursorPosition(int position) override
    {
        QTextCursor cursor = textWidget()->textCursor();
        cursor.setPosition(textWidget()->documentPosition(position));
        textWidget()->setTextCursor(cursor);
    }

    QString text(int startOffset, int endOffset) const override
    {
        return textWidget()->text().mid(startOffset, std::max(0, endOffset - startOffset));
    }
    int characterCount() const override { return int(textWidget()->text().size()); }

    QRect characterRect(int offset) const override
    {
        QTextCursor cursor(textWidget()->document());
        cursor.setPosition(textWidget()->documentPosition(offset));
        const QRect rect = textWidget()->cursorRect(cursor);
        return QRect(textWidget()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        const QPoint local = textWidget()->viewport()->mapFromGlobal(point);
        return textWidget()->writtenOffset(textWidget()->cursorForPosition(local).position());
    }
    // It never scrolls: the whole text is always on show.
    void scrollToSubstring(int, int) override { }
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return {};
    }

private:
    SelectableText* textWidget() const { return static_cast<SelectableText*>(widget()); }
};

QAccessibleInterface* drawnWidgets(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return new DropDownAccessible(combo);
    if (PressableSurface::of(widget))
        return new PressableAccessible(widget);
    if (qobject_cast<Paragraph*>(widget))
        return new DrawnTextAccessible(
            widget, [](const QWidget* w) { return static_cast<const Paragraph*>(w)->text(); });
    if (qobject_cast<InfoChip*>(widget))
        return new DrawnTextAccessible(
            widget, [](const QWidget* w) { return static_cast<const InfoChip*>(w)->label(); });
    if (auto* hero = qobject_cast<HeroSummary*>(widget))
        return new HeroAccessible(hero);
    if (auto* tab = qobject_cast<QAbstractButton*>(widget); tab && tab->property(kSwitchesPage).toBool())
        return new PageTabAccessible(tab);
    if (auto* area = qobject_cast<QScrollArea*>(widget))
        return new ScrollAreaAccessible(area);
    if (auto* text = qobject_cast<SelectableText*>(widget))
        return new SelectableTextAccessible(text);
    return nullptr;
}

} // namespace

void installAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(drawnWidgets);
        return true;
    }();
    (void)installed;
}

void nameIconButton(QAbstractButton* button, const QString& name)
{
    button->setAccessibleName(name);
    button->setToolTip(name);
}

void nameForItem(QAbstractButton* button, const QString& item)
{
    // An icon button's words are its tooltip (see nameIconButton).
    QString text = button->text().isEmpty() ? button->toolTip() : button->text();
    text.replace(QLatin1String("&&"), QLatin1String("&"));
    const QString name = text + QStringLiteral(": ") + item;
    if (button->accessibleName() != name)
        button->setAccessibleName(name);
}

QString literalMnemonicText(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
    return escaped;
}

} // namespace velmora

#include "accessibility.moc"
