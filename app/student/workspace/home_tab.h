#pragma once

#include "app/shell/machinery/velmora_scope.h"
#include "app/student/workspace/setup_tasks.h"
#include "app/student/workspace/tile_grids.h"

#include <QList>
#include <QString>
#include <QWidget>

class QBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace velmora {

class HomeWorkspaceMetricCard;
class InfoChip;
class PressableSurface;
class MetricStrip;
class SectionCard;

// One tile of the "Start here" grid: the status pill ("Done", "Next" or "Pending"), the
// icon, title and description, and the action caption. The whole tile runs the action,
// from the keyboard too: a button named by its title and caption.
class StartHereTaskCard : public QWidget {
    Q_OBJECT

public:
    explicit StartHereTaskCard(QWidget* parent = nullptr);

    void setTask(const StudentSetupTask& task, bool isNext, std::optional<ResolvedTaskAction> action);
    QString statusText() const;
    QString bottomText() const;
    const StudentSetupTask& task() const { return task_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PressableSurface* surface_;
    StudentSetupTask task_;
    bool next_ = false;
    std::optional<ResolvedTaskAction> action_;
};

// The "Home" tab: the overview panel with six figures, the "Start here" setup flow and,
// on wide windows, a preview of the private chat with staff. Everything is recomputed
// from the store on every refresh; the tab has no view state of its own.
class StudentHomeTab : public QWidget, public StoreView {
    Q_OBJECT

public:
    // The grid's columns and ratio for its inner width: 4 from 1240, 3 from 860, 2 from
    // 420, else 1; ratio 1.42 with one column, 1.18 with two, 1.28 with three or four.
    static RatioTileGrid::Shape taskGridShape(double width);

    StudentHomeTab(QString email, StudentHomeActions actions, QWidget* parent = nullptr);

    void refresh() override;

    const QString& email() const { return email_; }
    QLabel* greeting() const { return greeting_; }
    QList<HomeWorkspaceMetricCard*> metricCards() const { return metrics_; }
    MetricStrip* metricStrip() const { return metricStrip_; }
    InfoChip* readyChip() const { return readyChip_; }
    QLabel* nextTitle() const { return nextTitle_; }
    QLabel* nextDescription() const { return nextDescription_; }
    QLabel* progressPercent() const { return progressPercent_; }
    QLabel* progressCount() const { return progressCount_; }
    QProgressBar* progressBar() const { return progressBar_; }
    QPushButton* nextButton() const { return nextButton_; }
    RatioTileGrid* taskGrid() const { return taskGrid_; }
    QList<StartHereTaskCard*> taskCards() const { return taskCards_; }
    SectionCard* chatCard() const { return chatCard_; }
    QLabel* chatIntro() const { return chatIntro_; }
    // The sender and text of each previewed message.
    QStringList chatPreview() const;
    QPushButton* openChatButton() const { return openChat_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildOverview();
    QWidget* buildStartHere();
    QWidget* buildChatCard();
    void applyWidths();

    QString email_;
    StudentHomeActions actions_;
    std::optional<ResolvedTaskAction> nextAction_;

    QWidget* overview_ = nullptr;
    QWidget* heroBlock_ = nullptr;
    QLabel* greeting_ = nullptr;
    MetricStrip* metricStrip_ = nullptr;
    QList<HomeWorkspaceMetricCard*> metrics_;
    InfoChip* readyChip_ = nullptr;
    QBoxLayout* nextStep_ = nullptr;
    QWidget* nextStepHolder_ = nullptr;
    QLabel* nextIcon_ = nullptr;
    QLabel* nextTitle_ = nullptr;
    QLabel* nextDescription_ = nullptr;
    QLabel* progressPercent_ = nullptr;
    QLabel* progressCount_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QPushButton* nextButton_ = nullptr;
    RatioTileGrid* taskGrid_ = nullptr;
    QList<StartHereTaskCard*> taskCards_;
    SectionCard* chatCard_ = nullptr;
    QLabel* chatIntro_ = nullptr;
    QVBoxLayout* chatRows_ = nullptr;
    QPushButton* openChat_ = nullptr;
};

} // namespace velmora
