#pragma once

#include "app/records/university.h"
#include "app/shell/machinery/overlay_dialog.h"
#include "app/shell/machinery/velmora_scope.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <set>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace velmora {

class VelmoraStore;

// "Recommend courses": staff pick one published university, search its courses, tick
// some and send them with an optional note. The university list and the selection are
// worked out again on every store notification (a university unpublished meanwhile
// drops the selection); the search and the ticks stay. Sending takes every ticked
// course of the university, listed or not, stays disabled while it runs, and closes
// the dialog with a notice once it has landed; a failure shows its text and gives the
// controls back.
class StaffCourseRecommendationDialog : public DialogCard, public StoreView {
    Q_OBJECT

public:
    enum Answer { Cancel = 0, Sent = 1 };
    static constexpr int kListed = 20;

    StaffCourseRecommendationDialog(VelmoraStore& store, QString studentEmail, QString studentName, QWidget* context);

    void refresh() override;

    // The courses of a university whose name, level, duration, summary and tags hold
    // the query (trimmed and lower-cased by the caller), in stored order, at most kListed.
    static QList<Course> listedCourses(const University& university, const QString& query);

    QComboBox* universityChoice() const { return university_; }
    QLineEdit* searchField() const { return search_; }
    QPlainTextEdit* noteField() const { return note_; }
    QLabel* noMatchText() const { return noMatch_; }
    QWidget* courseArea() const { return courseArea_; }
    // The tick boxes of the listed courses, in display order.
    QList<QCheckBox*> courseBoxes() const { return boxes_; }
    QPushButton* sendButton() const { return send_; }
    QPushButton* cancelButton() const { return cancel_; }
    const std::set<QString>& selectedSlugs() const { return selected_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    const University* selectedUniversity() const;
    void chooseUniversity(int index);
    void renderCourses();
    void updateSendButton();
    QCoro::Task<> sendRecommendations();

    VelmoraStore& store_;
    QString studentEmail_;
    QString studentName_;
    QString selectedId_;
    std::set<QString> selected_;
    bool sending_ = false;
    QStringList shownUniversities_;
    QStringList shownCourses_;
    QComboBox* university_;
    QWidget* courseArea_;
    QLineEdit* search_;
    QLabel* noMatch_;
    QScrollArea* courseScroll_;
    QVBoxLayout* courseColumn_;
    QList<QCheckBox*> boxes_;
    QPlainTextEdit* note_;
    QPushButton* cancel_;
    QPushButton* send_;
};

// Opens the dialog over the window that holds `from`; true once the courses were sent.
QCoro::Task<bool> openCourseRecommendationDialog(
    QWidget* from, VelmoraStore& store, QString studentEmail, QString studentName);

} // namespace velmora
