#include "app/shell/kit/accessibility.h"

#include "app/shell/kit/pressable_surface.h"
#include "app/shell/kit/text_block.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>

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

QAccessibleInterface* drawnWidgets(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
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
    QString text = button->text();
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
