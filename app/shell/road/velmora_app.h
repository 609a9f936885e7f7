#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include <utility>
#include <vector>

namespace velmora {

class DialogCard;
class Navigator;
class NoticeHost;

// The application frame: fixes the window title, the theme and the locale, and holds
// the navigation stack with its first page, the window's floating notice and the
// dialog layers above the pages.
class VelmoraApp : public QWidget {
    Q_OBJECT

public:
    // `home` becomes the first page of the navigation stack.
    explicit VelmoraApp(QWidget* home, QWidget* parent = nullptr);
    ~VelmoraApp() override;

    // The frame above `caller`, or null.
    static VelmoraApp* find(const QWidget* caller);

    Navigator& navigator() const { return *navigator_; }
    NoticeHost& notices() const { return *notices_; }

    // Dialog layers, newest last. The pages and older layers below the newest take no
    // input while it is open.
    void showOverlay(QWidget* overlay);
    void closeOverlay(QWidget* overlay);
    // The card of the newest open dialog, or null.
    DialogCard* topDialog() const;
    // Answers every open dialog with "dismissed" (the stack was replaced under them).
    void dismissDialogs();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateInputs();

    Navigator* navigator_;
    NoticeHost* notices_;
    std::vector<QPointer<QWidget>> overlays_;
    // Per open layer, the widget that had the focus before it opened: it has it back
    // when the layer closes.
    std::vector<std::pair<QPointer<QWidget>, QPointer<QWidget>>> openers_;
    std::shared_ptr<QObject> inputRules_;
};

} // namespace velmora
