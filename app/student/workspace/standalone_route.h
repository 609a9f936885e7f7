#pragma once

#include "app/shell/machinery/screen_page.h"
#include "app/shell/machinery/velmora_scope.h"

#include <QString>

namespace velmora {

// A student page without an app bar of its own, pushed outside the tab bar: an app bar
// with the title and the back control over the page, on the workspace background.
class StudentStandaloneRoute : public ScreenPage, public StoreView {
    Q_OBJECT

public:
    StudentStandaloneRoute(QWidget* page, const QString& title, QWidget* parent = nullptr);

    QWidget* page() const { return page_; }
    // Gives the page its first refresh; from then on it refreshes on its own.
    void refresh() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* page_;
    bool populated_ = false;
};

StudentStandaloneRoute* buildStudentStandaloneRoute(QWidget* page, const QString& title);

} // namespace velmora
