#pragma once

#include "app/records/student_subcollections.h"
#include "app/shell/machinery/velmora_scope.h"

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace velmora {

class ExternalResourceButton;
class UnavailableActionButton;

// Finds the download address of a file staff shared with a student; nothing when the
// file cannot be reached (no backend, empty file name, failed lookup).
using SharedDocumentDownloadLookup
    = std::function<QCoro::Task<std::optional<QString>>(QString fileName, QString studentEmail)>;

// The lookup the row uses by default: the store's.
SharedDocumentDownloadLookup storeSharedDocumentDownloadLookup(VelmoraStore& store);

// One document staff shared with a student: its badge, title, file name and sender,
// and the download control. Every refresh asks for the download address again; the
// control keeps the address of the latest finished lookup and reads "Loading..."
// while one runs. Without an address it explains instead of failing.
class StudentSharedDocumentRow : public QWidget, public StoreView {
    Q_OBJECT

public:
    StudentSharedDocumentRow(VelmoraStore& store, QString studentEmail, SharedDocument document,
        SharedDocumentDownloadLookup lookup = {}, QWidget* parent = nullptr);

    void refresh() override;

    const SharedDocument& document() const { return document_; }
    // The control on show: the download button or the unavailable one.
    QWidget* control() const;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> lookUp();
    void showControl();

    VelmoraStore& store_;
    QString studentEmail_;
    SharedDocument document_;
    SharedDocumentDownloadLookup lookup_;
    std::optional<QString> address_;
    int running_ = 0;
    ExternalResourceButton* download_;
    UnavailableActionButton* unavailable_;
};

} // namespace velmora
