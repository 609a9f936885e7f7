#pragma once

#include "app/shell/kit/shared_document_row.h"

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;

namespace velmora {

class ExternalResourceButton;
class UnavailableActionButton;
class VelmoraStore;

// One document a student uploaded, as staff see it on the student's card: its kind
// badge, the label over the stored file name, and the download control. Every refresh
// asks for the download address afresh; while asking it reads "Loading...", without an
// address "Unavailable". An answer counts only for the student and file name it was
// asked for and only when no newer question was asked since, so a row given another
// file never shows the previous file's link.
class StaffDocumentRow : public QWidget {
    Q_OBJECT

public:
    StaffDocumentRow(VelmoraStore& store, QString studentEmail, QString label, QString fileName,
        SharedDocumentDownloadLookup lookup = {}, QWidget* parent = nullptr);

    // Shows another document (or the same one again) and asks for its address.
    void setDocument(QString label, QString fileName);
    void refresh();

    const QString& label() const { return label_; }
    const QString& fileName() const { return fileName_; }
    // The control on show: the download button or the unavailable one.
    QWidget* control() const;
    ExternalResourceButton* downloadButton() const { return download_; }

    // The lookup of the uploaded documents: the store's.
    static SharedDocumentDownloadLookup storeLookup(VelmoraStore& store);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> lookUp(quint64 question, QString fileName);
    void showControl();

    VelmoraStore& store_;
    QString studentEmail_;
    QString label_;
    QString fileName_;
    SharedDocumentDownloadLookup lookup_;
    std::optional<QString> address_;
    quint64 asked_ = 0;
    bool waiting_ = false;
    QWidget* badge_;
    QLabel* title_;
    QLabel* detail_;
    ExternalResourceButton* download_;
    UnavailableActionButton* unavailable_;
};

} // namespace velmora
