#pragma once

#include "app/records/accommodation_listing.h"
#include "app/records/university.h"
#include "app/shell/machinery/overlay_dialog.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;

namespace velmora {

class AdminField;
class VelmoraStore;

// The shared frame of the three catalogue editors: fields in one wrapping flow, Cancel
// and Save. Save checks the required fields (a notice, the dialog stays open), writes
// only what was edited onto the record the store holds at that moment, and closes; an
// edit that changed nothing closes without a write.
class CatalogueEditor : public DialogCard {
    Q_OBJECT

public:
    enum Answer { Cancelled = 0, Saved = 1 };

    // The field with this label, or null.
    AdminField* field(const QString& label) const;
    QPushButton* saveButton() const { return save_; }
    QPushButton* uploadButton() const { return upload_; }
    QCheckBox* publishedSwitch() const { return published_; }
    QString imageUrl() const { return imageUrl_; }
    bool imageReadyShown() const;

    // Starts the save as the Save button does.
    void requestSave();

protected:
    CatalogueEditor(const QString& title, int contentWidth, int windowWidth, VelmoraStore& store, bool isNew);

    AdminField* addField(const QString& label, int lines, int requestedWidth, const QString& initial);
    // The "Published" switch and the "Upload Image" row of universities and listings.
    void addImageRow(const QString& imageUrl, bool published, const QString& folder);
    void finishFields();
    // Widens the fields longer than the two-column ones to span both columns.
    void alignWideFields();

    bool edited(const AdminField* field) const;
    bool imageOrPublishEdited() const;
    QString trimmedText(const QString& label) const;
    // The first blank required field, if any.
    bool requiredFilled(const QStringList& labels) const;

    // Writes the edit; false when there was nothing to write.
    virtual QCoro::Task<> write() = 0;
    virtual bool hasEdits() const = 0;
    virtual QString missingFieldsNotice() const = 0;
    virtual QStringList requiredLabels() const = 0;

    VelmoraStore& store_;
    const bool isNew_;
    int windowWidth_;

private:
    QCoro::Task<> save();
    QCoro::Task<> pickImage();

    QWidget* flow_;
    std::vector<std::pair<AdminField*, QString>> fields_;
    QPushButton* save_ = nullptr;
    QPushButton* upload_ = nullptr;
    QCheckBox* published_ = nullptr;
    QLabel* imageReady_ = nullptr;
    QString imageUrl_;
    QString initialImageUrl_;
    bool initialPublished_ = true;
    QString folder_;
};

class UniversityEditorDialog : public CatalogueEditor {
    Q_OBJECT

public:
    UniversityEditorDialog(VelmoraStore& store, int windowWidth, std::optional<University> university = std::nullopt);

protected:
    QCoro::Task<> write() override;
    bool hasEdits() const override;
    QString missingFieldsNotice() const override;
    QStringList requiredLabels() const override;

private:
    std::optional<University> original_;
};

class CourseEditorDialog : public CatalogueEditor {
    Q_OBJECT

public:
    CourseEditorDialog(
        VelmoraStore& store, int windowWidth, University university, std::optional<Course> course = std::nullopt);

protected:
    QCoro::Task<> write() override;
    bool hasEdits() const override;
    QString missingFieldsNotice() const override;
    QStringList requiredLabels() const override;

private:
    University university_;
    std::optional<Course> original_;
};

class AccommodationEditorDialog : public CatalogueEditor {
    Q_OBJECT

public:
    AccommodationEditorDialog(
        VelmoraStore& store, int windowWidth, std::optional<AccommodationListing> listing = std::nullopt);

protected:
    QCoro::Task<> write() override;
    bool hasEdits() const override;
    QString missingFieldsNotice() const override;
    QStringList requiredLabels() const override;

private:
    std::optional<AccommodationListing> original_;
};

// Open an editor over the window that holds `from`; true when it saved.
QCoro::Task<bool> editUniversity(QWidget* from, std::optional<University> university = std::nullopt);
QCoro::Task<bool> editCourse(QWidget* from, University university, std::optional<Course> course = std::nullopt);
QCoro::Task<bool> editAccommodation(QWidget* from, std::optional<AccommodationListing> listing = std::nullopt);

} // namespace velmora
