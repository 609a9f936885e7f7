#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace velmora {

// A page of the navigation stack: an optional app bar (title, a back control while
// there is a page below, actions on the right) over a body. Pages that show store
// values also derive from StoreView.
class ScreenPage : public QWidget {
    Q_OBJECT

public:
    // An empty title gives a page without an app bar.
    explicit ScreenPage(const QString& title = {}, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    // A widget at the right end of the app bar.
    void addAppBarAction(QWidget* action);

    // The body below the app bar; a page fills it with its own layout or widget.
    QVBoxLayout* bodyLayout() const { return body_; }
    // The body as one vertically scrolling column with the page padding; made on the
    // first call. Items are added in display order.
    QVBoxLayout* scrollColumn();
    QScrollArea* scrollArea() const { return scroll_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* appBar_;
    QLabel* title_;
    QPushButton* back_;
    QVBoxLayout* body_;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* column_ = nullptr;
};

} // namespace velmora
