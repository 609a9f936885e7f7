#pragma once

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QWidget>

#include <functional>

class QToolButton;

namespace velmora {

// The published/draft chip of a catalogue card.
class PublishChip : public QLabel {
    Q_OBJECT

public:
    explicit PublishChip(bool isPublished, QWidget* parent = nullptr);
    void setPublished(bool isPublished);
    bool isPublished() const { return published_; }

private:
    bool published_ = true;
};

// The pencil and bin buttons of catalogue cards and rows, named for what they act on.
QToolButton* catalogueEditButton(const QString& name);
QToolButton* catalogueDeleteButton(const QString& name);

// The catalogue row of an accommodation listing: title, "subtitle | status" (and
// " | Image attached"), then edit and delete buttons, or "View only" when neither action
// is given. Delete asks first and, once the delete action finished, says so.
class ListingAdminTile : public QWidget {
    Q_OBJECT

public:
    using EditAction = std::function<void()>;
    using DeleteAction = std::function<QCoro::Task<>()>;

    ListingAdminTile(QString title, QString subtitle, QString status, QString imageUrl, EditAction edit = {},
        DeleteAction remove = {}, QWidget* parent = nullptr);

    static QString subtitleLine(const QString& subtitle, const QString& status, const QString& imageUrl);

    QString title() const { return title_; }
    QString subtitleText() const;
    QToolButton* editButton() const { return edit_; }
    QToolButton* deleteButton() const { return delete_; }
    QLabel* viewOnlyChip() const { return viewOnly_; }

private:
    QCoro::Task<> confirmAndDelete();

    QString title_;
    QLabel* subtitle_;
    DeleteAction remove_;
    QToolButton* edit_ = nullptr;
    QToolButton* delete_ = nullptr;
    QLabel* viewOnly_ = nullptr;
};

} // namespace velmora
