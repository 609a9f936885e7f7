#pragma once

#include "app/records/testimonial_entry.h"
#include "app/shell/machinery/overlay_dialog.h"

#include <qcoro/qcorotask.h>

#include <optional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTextEdit;

namespace velmora {

class VelmoraStore;

// The editor of a success story: "Add success story" or "Manage success story". "Save"
// with a blank outcome title or story does nothing; otherwise it saves the whole story
// (a blank student label becomes "Velmora Student"), stays disabled while that runs
// and closes once it has landed.
class TestimonialEditorDialog : public DialogCard {
    Q_OBJECT

public:
    enum Answer { Cancel = 0, Saved = 1 };

    TestimonialEditorDialog(VelmoraStore& store, std::optional<TestimonialEntry> story, const QWidget* sizing);

    QLineEdit* studentField() const { return student_; }
    QLineEdit* outcomeField() const { return outcome_; }
    QTextEdit* storyField() const { return story_; }
    QLineEdit* universityField() const { return university_; }
    QLineEdit* courseField() const { return course_; }
    QLineEdit* countryField() const { return country_; }
    QLineEdit* intakeField() const { return intake_; }
    QCheckBox* featuredSwitch() const { return featured_; }
    QCheckBox* publishedSwitch() const { return published_; }
    QPushButton* saveButton() const { return save_; }

private:
    QCoro::Task<> save();

    VelmoraStore& store_;
    std::optional<TestimonialEntry> entry_;
    QLineEdit* student_;
    QLineEdit* outcome_;
    QLineEdit* university_;
    QLineEdit* course_;
    QLineEdit* country_;
    QLineEdit* intake_;
    QTextEdit* story_;
    QCheckBox* featured_;
    QCheckBox* published_;
    QPushButton* save_;
    QString newId_;
};

// Opens the story editor over the window of `from`; true when a save landed.
QCoro::Task<bool> showTestimonialEditor(QWidget* from, std::optional<TestimonialEntry> story);

} // namespace velmora
