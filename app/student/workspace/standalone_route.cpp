/*
 * Wraps a page in a titled screen on the workspace background and passes only the first refresh on
 * to the page, when the page is a store view.
 */
#include "app/student/workspace/standalone_route.h"

#include "app/shell/kit/theme.h"

#include <QPainter>
#include <QVBoxLayout>

namespace velmora {

StudentStandaloneRoute::StudentStandaloneRoute(QWidget* page, const QString& title, QWidget* parent)
    : ScreenPage(title, parent)
    , page_(page)
{
    setObjectName(QStringLiteral("studentStandaloneRoute"));
    bodyLayout()->addWidget(page_);
}

void StudentStandaloneRoute::refresh()
{
    // std::exchange sets the flag and returns its old value, so every call after the first stops
    // here.
    if (std::exchange(populated_, true))
        return;
    if (auto* view = dynamic_cast<StoreView*>(page_))
        view->refresh();
}

void StudentStandaloneRoute::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), theme::color(theme::kWindowBackground));
}

StudentStandaloneRoute* buildStudentStandaloneRoute(QWidget* page, const QString& title)
{
    return new StudentStandaloneRoute(page, title);
}

} // namespace velmora
