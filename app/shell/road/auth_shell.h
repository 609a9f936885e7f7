#pragma once

#include "app/shell/machinery/screen_page.h"

class QPushButton;

namespace velmora {

class RevealOnEntry;

// The frame of the sign-in and registration pages: on the warm background, centred and
// at most 760 wide, a "Back to Velmora App" pill and a white card that slides in, with
// the "Secure access" pill, the page title, an accent bar and then the page's content.
class AuthShell : public ScreenPage {
    Q_OBJECT

public:
    AuthShell(const QString& title, QWidget* content, QWidget* parent = nullptr);

    QPushButton* backButton() const { return back_; }
    RevealOnEntry* reveal() const { return reveal_; }

private:
    QPushButton* back_;
    RevealOnEntry* reveal_;
};

} // namespace velmora
