#include "app/shell/kit/input_rules.h"

#include "app/shell/kit/focus_ring.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QToolButton>
#include <QWheelEvent>

#include <cstdlib>

namespace velmora {

namespace {

constexpr double kScrollRingRadius = 6;
constexpr double kBoxRingRadius = 6;

// The drop-down or number field `widget` is or belongs to (a spin box's own line edit).
QWidget* valueControl(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w))
            return w;
        if (w != widget)
            break;
    }
    return nullptr;
}

// Sends `wheel`, as it is, to the viewport of the scroll area around `inner`.
bool passWheelToOuterArea(QWidget* inner, QWheelEvent* wheel)
{
    for (QWidget* w = inner->parentWidget(); w; w = w->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(w);
        if (!area)
            continue;
        QWidget* viewport = area->viewport();
        const QPointF position = viewport->mapFromGlobal(wheel->globalPosition());
        QWheelEvent passed(position, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
            wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted());
        QCoreApplication::sendEvent(viewport, &passed);
        return true;
    }
    return false;
}

class InputRules : public QObject {
public:
    InputRules() { qApp->installEventFilter(this); }
    ~InputRules() override
    {
        if (qApp)
            qApp->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Show:
            adopt(watched);
            break;
        case QEvent::KeyPress:
            FocusRing::noteKeysInUse(true);
            return pressFocusedButton(watched, static_cast<QKeyEvent*>(event));
        case QEvent::MouseButtonPress:
        case QEvent::TouchBegin:
            FocusRing::noteKeysInUse(false);
            break;
        case QEvent::Wheel:
            return passWheelOn(watched, static_cast<QWheelEvent*>(event));
        default:
            break;
        }
        return false;
    }

private:
    // Settings that a control must carry before its first key press or wheel turn.
    static void adopt(QObject* object)
    {
        if (auto* edit = qobject_cast<QPlainTextEdit*>(object))
            edit->setTabChangesFocus(true);
        else if (auto* edit = qobject_cast<QTextEdit*>(object))
            edit->setTabChangesFocus(true);
        else if (auto* area = qobject_cast<QScrollArea*>(object))
            stopOnlyWithRoomToScroll(area);
        else if (auto* button = qobject_cast<QAbstractButton*>(object))
            ringOnKeyboardFocus(button);
        else if (auto* widget = qobject_cast<QWidget*>(object); widget && valueControl(widget) == widget) {
            // A wheel would otherwise hand such a control the focus on its way past.
            if (widget->focusPolicy() == Qt::WheelFocus)
                widget->setFocusPolicy(Qt::StrongFocus);
        }
    }

    // A scroll area takes the focus only while it has something to scroll to, where its
    // keys scroll it; otherwise Tab would rest on an empty stop the size of the page.
    // While it has the focus a ring round it says so. One whose focus its owner has
    // settled otherwise is left alone.
    static void stopOnlyWithRoomToScroll(QScrollArea* area)
    {
        static constexpr char kFollowed[] = "velmoraFocusFollowsRoom";
        if (area->property(kFollowed).toBool() || area->focusPolicy() != Qt::StrongFocus)
            return;
        area->setProperty(kFollowed, true);
        FocusRing::followFocusOf(area, kScrollRingRadius);
        const auto follow = [area] {
            const bool room = area->verticalScrollBar()->maximum() > 0 || area->horizontalScrollBar()->maximum() > 0;
            area->setFocusPolicy(room ? Qt::StrongFocus : Qt::NoFocus);
        };
        follow();
        for (QScrollBar* bar : { area->verticalScrollBar(), area->horizontalScrollBar() })
            connect(bar, &QScrollBar::rangeChanged, area, follow);
    }

    // Every button, tool button and check box shows the keyboard's focus the same way,
    // by the kit's ring, and only to someone using the keys: a click leaves no ring.
    static void ringOnKeyboardFocus(QAbstractButton* button)
    {
        if (button->focusPolicy() == Qt::NoFocus || FocusRing::isFollowed(button))
            return;
        const bool box = qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button);
        FocusRing::followFocusOf(button, box ? kBoxRingRadius : FocusRing::kPillRadius);
    }

    static bool pressFocusedButton(QObject* watched, QKeyEvent* key)
    {
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!button || !(qobject_cast<QPushButton*>(button) || qobject_cast<QToolButton*>(button)))
            return false;
        key->accept();
        if (button->isEnabled() && !key->isAutoRepeat())
            button->click();
        return true;
    }

    static bool passWheelOn(QObject* watched, QWheelEvent* wheel)
    {
        QWidget* control = valueControl(qobject_cast<QWidget*>(watched));
        if (!control || control->hasFocus())
            return false;
        passWheelToOuterArea(control, wheel);
        wheel->accept();
        return true;
    }
};

class PageWheel : public QObject {
public:
    explicit PageWheel(QAbstractScrollArea* strip)
        : QObject(strip)
        , strip_(strip)
        , viewport_(strip->viewport())
    {
        viewport_->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Compared before anything of the strip is called: the viewport's events go on
        // while the strip is being taken down.
        if (event->type() != QEvent::Wheel || watched != viewport_)
            return false;
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint turn = wheel->angleDelta().isNull() ? wheel->pixelDelta() : wheel->angleDelta();
        if (std::abs(turn.x()) > std::abs(turn.y()))
            return false;
        passWheelToOuterArea(strip_, wheel);
        wheel->accept();
        return true;
    }

private:
    QAbstractScrollArea* strip_;
    QObject* viewport_;
};

} // namespace

void passUpAndDownWheelToPage(QAbstractScrollArea* strip)
{
    new PageWheel(strip);
}

std::shared_ptr<QObject> holdInputRules()
{
    static std::weak_ptr<QObject> held;
    std::shared_ptr<QObject> rules = held.lock();
    if (!rules) {
        rules = std::make_shared<InputRules>();
        held = rules;
    }
    return rules;
}

} // namespace velmora
