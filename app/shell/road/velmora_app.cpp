#include "app/shell/road/velmora_app.h"

#include "app/shell/kit/accessibility.h"
#include "app/shell/kit/input_rules.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/navigator.h"
#include "app/shell/machinery/notices.h"
#include "app/shell/machinery/overlay_dialog.h"

#include <QEvent>
#include <QLocale>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Gives the focus back to a dialog's opener that was disabled (busy with the dialog's
// action) or hidden when the dialog closed, once it can take it again, unless the focus
// has been moved on meanwhile.
class FocusReturn : public QObject {
public:
    FocusReturn(QWidget* opener, QWidget* resting)
        : QObject(opener)
        , resting_(resting)
    {
        opener->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::EnabledChange && event->type() != QEvent::Show)
            return false;
        auto* opener = static_cast<QWidget*>(watched);
        if (!opener->isEnabled() || !opener->isVisible())
            return false;
        if (opener->window()->focusWidget() == resting_.data())
            opener->setFocus(Qt::OtherFocusReason);
        deleteLater();
        opener->removeEventFilter(this);
        return false;
    }

private:
    QPointer<QWidget> resting_;
};

} // namespace

VelmoraApp::VelmoraApp(QWidget* home, QWidget* parent)
    : QWidget(parent)
    , navigator_(new Navigator(this))
    , inputRules_(holdInputRules())
{
    setObjectName(QStringLiteral("velmoraApp"));
    // The frame covers the window and fills its own background with one solid colour:
    // the window under it is never painted, and nothing styles the fill.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // English (United States) is the only locale: dates and numbers read the same everywhere.
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    QLocale::setDefault(locale);
    setLocale(locale);
    theme::apply(this);
    // Qt's own widgets read as the application's: a drop-down is named by its label.
    installAccessibility();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(navigator_);
    notices_ = new NoticeHost(this);
    connect(navigator_, &Navigator::stackReplaced, this, &VelmoraApp::dismissDialogs);
    navigator_->push(home);
    if (window() != this)
        window()->setWindowTitle(theme::kWindowTitle);
}

VelmoraApp::~VelmoraApp() = default;

VelmoraApp* VelmoraApp::find(const QWidget* caller)
{
    for (const QWidget* w = caller; w; w = w->parentWidget()) {
        if (auto* app = qobject_cast<VelmoraApp*>(const_cast<QWidget*>(w)))
            return app;
    }
    return nullptr;
}

void VelmoraApp::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    const QColor background = theme::color(theme::kWindowBackground);
    for (const QRect& rect : event->region())
        p.fillRect(rect, background);
}

bool VelmoraApp::event(QEvent* event)
{
    // The title belongs to the window, whichever page it shows.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        window()->setWindowTitle(theme::kWindowTitle);
    return QWidget::event(event);
}

void VelmoraApp::showOverlay(QWidget* overlay)
{
    // Read before the layers below stop taking input, which clears their focus.
    openers_.emplace_back(overlay, window()->focusWidget());
    overlays_.emplace_back(overlay);
    overlay->setGeometry(rect());
    overlay->show();
    overlay->raise();
    updateInputs();
}

void VelmoraApp::closeOverlay(QWidget* overlay)
{
    std::erase_if(overlays_, [overlay](const QPointer<QWidget>& o) { return o.isNull() || o == overlay; });
    QPointer<QWidget> opener;
    for (auto it = openers_.begin(); it != openers_.end(); ++it) {
        if (it->first == overlay) {
            opener = it->second;
            openers_.erase(it);
            break;
        }
    }
    QWidget* focus = window()->focusWidget();
    const bool focusInLayer = !focus || focus == overlay || overlay->isAncestorOf(focus);
    overlay->hide();
    overlay->deleteLater();
    updateInputs();
    if (!focusInLayer || !opener)
        return;
    if (opener->isEnabled() && opener->isVisible()) {
        opener->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Meanwhile the focus rests on the page, where no key presses a control by chance.
    QWidget* page = navigator_->top();
    if (page && page->isAncestorOf(opener))
        page->setFocus(Qt::OtherFocusReason);
    new FocusReturn(opener, window()->focusWidget());
}

DialogCard* VelmoraApp::topDialog() const
{
    for (auto it = overlays_.rbegin(); it != overlays_.rend(); ++it) {
        if (*it && !(*it)->isHidden()) {
            if (auto* card = (*it)->findChild<DialogCard*>(QString(), Qt::FindDirectChildrenOnly))
                return card;
        }
    }
    return nullptr;
}

void VelmoraApp::dismissDialogs()
{
    const auto open = overlays_;
    for (const QPointer<QWidget>& overlay : open) {
        if (!overlay)
            continue;
        if (auto* card = overlay->findChild<DialogCard*>(QString(), Qt::FindDirectChildrenOnly))
            card->finish(DialogCard::kDismissed);
        else
            closeOverlay(overlay);
    }
}

void VelmoraApp::updateInputs()
{
    std::erase_if(overlays_, [](const QPointer<QWidget>& o) { return o.isNull(); });
    // Only the newest layer takes input; the pages under a dialog wait for its answer.
    navigator_->setEnabled(overlays_.empty());
    for (size_t i = 0; i < overlays_.size(); ++i)
        overlays_[i]->setEnabled(i + 1 == overlays_.size());
    notices_->raise();
}

} // namespace velmora
