#pragma once

#include "app/shell/machinery/velmora_scope.h"

#include <QSet>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velmora {

class AdaptiveWrapGrid;
class HeroSummary;
class SectionCard;

// One of the seven documents every application needs.
struct StudentDocument {
    QString name;
    QString hint;
};

// The seven required documents, in display order.
const QList<StudentDocument>& requiredStudentDocuments();

// The student's "Documents" tab: how many required documents are uploaded, the
// documents staff shared, a review of every uploaded file and one upload button per
// required document still pending. Built once; refresh() copies the store's values in.
class DocumentSupportPage : public QWidget, public StoreView {
    Q_OBJECT

public:
    DocumentSupportPage(VelmoraStore& store, QString email, QWidget* parent = nullptr);

    void refresh() override;

    // The upload flow of one required document: pick, check, upload, notice.
    QCoro::Task<> pickDocument(QString documentName);

    HeroSummary* hero() const { return hero_; }
    SectionCard* intakeSection() const { return intakeSection_; }
    AdaptiveWrapGrid* intakeGrid() const { return intakeGrid_; }
    // The upload button of a required document; hidden once it is uploaded.
    QPushButton* uploadButton(const QString& documentName) const;
    // The status pill text of a required document ("Uploaded" or "Pending").
    QString statusText(const QString& documentName) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct RequiredTile {
        QString name;
        QLabel* status;
        QLabel* check;
        QLabel* fileLine;
        QPushButton* upload;
    };
    QWidget* buildRequiredTile(const StudentDocument& document);

    VelmoraStore& store_;
    QString email_;
    HeroSummary* hero_;
    QVBoxLayout* sharedColumn_;
    QLabel* sharedEmpty_;
    QStringList sharedShown_;
    SectionCard* intakeSection_;
    AdaptiveWrapGrid* intakeGrid_;
    QStringList intakeShown_;
    QList<RequiredTile> required_;
    QSet<QString> running_; // documents whose pick or upload is under way
};

} // namespace velmora
