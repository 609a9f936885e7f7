#pragma once

#include "app/records/university.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <list>

class QLabel;
class QPushButton;
class QSpacerItem;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace velmora {

class LayoutBatch;
class PublishChip;
class VelmoraStore;

// One course of an expanded university card: the name over level, fee, intake and
// whether requirements are given, with edit and delete.
class CourseAdminRow : public QWidget {
    Q_OBJECT

public:
    explicit CourseAdminRow(QWidget* parent = nullptr);

    void setCourse(const Course& course);
    const Course& course() const { return course_; }
    static QString subtitleFor(const Course& course);
    QString subtitleText() const;
    QToolButton* editButton() const { return edit_; }
    QToolButton* deleteButton() const { return delete_; }

signals:
    void editRequested(const QString& slug);
    void deleteRequested(const QString& slug);

private:
    Course course_;
    QLabel* title_;
    QLabel* subtitle_;
    QToolButton* edit_;
    QToolButton* delete_;
};

// The catalogue card of one university: edit and delete it, browse its courses in a
// window of 20 growing by 50, add, edit and delete single courses, and import courses
// from a CSV or JSON file. Deletes ask first; an import that would replace courses of
// the same name says how many it adds and replaces and asks first.
class UniversityAdminCard : public QWidget {
    Q_OBJECT

public:
    static constexpr int kFirstWindow = 20;
    static constexpr int kWindowStep = 50;
    // How long one turn may spend building course rows; laying them out and painting
    // them follow in the same turn.
    static constexpr int kBuildSliceMillis = 3;
    // How many skipped-row messages of the last import the card lists.
    static constexpr int kSkippedRowsShown = 10;

    UniversityAdminCard(VelmoraStore& store, University university, QWidget* parent = nullptr);

    // Shows the university as the store holds it now; the expanded state and the
    // course window stay.
    void setUniversity(University university);
    const University& university() const { return university_; }

    // Builds the first course row ahead, hidden, when no card has built one yet: the
    // first row styled costs a turn of its own, and expanding a card builds no more than
    // a row on the click's turn. True when it built one.
    bool prepareRows();

    bool expanded() const { return expanded_; }
    int courseWindow() const { return window_; }
    QList<CourseAdminRow*> shownCourseRows() const;
    // Rows of the window are still being built on later turns.
    bool building() const { return building_; }

    QLabel* nameLabel() const { return name_; }
    PublishChip* publishChip() const { return chip_; }
    QLabel* imageLine() const { return image_; }
    QLabel* courseCountText() const { return courseCount_; }
    QLabel* showingText() const { return showing_; }
    QToolButton* editButton() const { return edit_; }
    QToolButton* deleteButton() const { return delete_; }
    QPushButton* addCourseButton() const { return addCourse_; }
    QPushButton* importCsvButton() const { return importCsv_; }
    QPushButton* importJsonButton() const { return importJson_; }
    QPushButton* csvFormatButton() const { return csvFormat_; }
    QPushButton* jsonFormatButton() const { return jsonFormat_; }
    QPushButton* toggleButton() const { return toggle_; }
    QPushButton* loadMoreButton() const { return loadMore_; }
    // The rows the last import skipped, a message each; hidden when it skipped none.
    QLabel* skippedRowsText() const { return skippedRows_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class FileKind { Csv, Json };

    // Shows the rows already built; with `build`, also builds a slice of the missing
    // ones. Inputs and refreshes build no more than the first row, which measures the
    // room the rest take: the rows follow on the next turns.
    void render(bool build = false);
    void toggle();
    CourseAdminRow* addRow();
    // Shows the first `count` rows and hides the rest; the blocks they change are held
    // until their list goes: `shownBlocks` holds those already on show, `heldBlocks` the
    // others.
    void showRows(qsizetype count, std::list<LayoutBatch>& heldBlocks, std::list<LayoutBatch>& shownBlocks);
    // The room below the rows on show that `count` rows more take, and keeping it.
    int roomFor(qsizetype count) const;
    void keepRoom(int room);
    QCoro::Task<> deleteUniversity();
    QCoro::Task<> deleteCourse(QString slug);
    QCoro::Task<> importFile(FileKind kind);
    void showSkippedRows(const QStringList& messages);
    void run(QCoro::Task<> task, const QString& title);

    VelmoraStore& store_;
    University university_;
    bool expanded_ = false;
    bool building_ = false;
    // Builds the rest of the window on the next turn of the event loop. A timer, not a
    // queued call: a call queued while queued calls are delivered runs in the same
    // turn, and the slices would add up to one long block.
    QTimer* continuation_;
    // The continuation was started by an input, a refresh or the toggle, not by a slice.
    bool continueAfterPaint_ = false;
    int window_ = kFirstWindow;
    // The first row the last "Load 50 more" asked for.
    qsizetype firstNewRow_ = 0;
    // The leading rows on show, and the leading rows that show university_ as it is now.
    qsizetype shownRows_ = 0;
    qsizetype currentRows_ = 0;
    QLabel* name_;
    PublishChip* chip_;
    QToolButton* edit_;
    QToolButton* delete_;
    QLabel* place_;
    QLabel* image_;
    QLabel* courseCount_;
    QPushButton* addCourse_;
    QPushButton* importCsv_;
    QPushButton* importJson_;
    QPushButton* csvFormat_;
    QPushButton* jsonFormat_;
    QPushButton* toggle_;
    QLabel* skippedRows_;
    QWidget* courses_;
    QLabel* showing_;
    QVBoxLayout* rowColumn_;
    // The rows sit in blocks of kWindowStep, so rows that appear lay out only their own
    // blocks, never the rows already on show.
    QList<QWidget*> blocks_;
    QList<CourseAdminRow*> rows_;
    // The room of the window's rows still to be built, so that the card, and the section
    // around it, keep their height while the rows come: a section that grew would
    // repaint all of its gradient on every turn. A spacer rather than a widget: a widget
    // moved or resized repaints where it was and where it is, though it paints nothing.
    QSpacerItem* pendingRoom_;
    QPushButton* loadMore_;
};

} // namespace velmora
