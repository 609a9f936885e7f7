#include "app/shell/kit/accessibility.h"

#include "app/shell/kit/pressable_surface.h"
#include "app/shell/kit/text_block.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>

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

class ParagraphAccessible : public QAccessibleWidget {
public:
    explicit ParagraphAccessible(QWidget* paragraph)
        : QAccessibleWidget(paragraph, QAccessible::StaticText)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const Paragraph*>(widget())->text();
        return QAccessibleWidget::text(kind);
    }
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

// A drop-down is named by what it chooses (its own name, else its label), never by the
// value it shows: the value changes with every choice, and two drop-downs of one page
// often show the same one ("All"). The shown value is the drop-down's value.
class DropDownAccessible : public QAccessibleWidget {
public:
    explicit DropDownAccessible(QComboBox* combo)
        : QAccessibleWidget(combo, QAccessible::ComboBox)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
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
        return index == 0 ? QAccessible::queryAccessibleInterface(comboBox()->view()) : nullptr;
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
        return new ParagraphAccessible(widget);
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
