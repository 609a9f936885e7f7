#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

class QLabel;

namespace velmora {

// A titled card around one block of content: the title with an optional trailing
// widget, a gold-to-teal rule and a sparkle badge, then the body. The background is a
// diagonal gradient of the given colours, or of three warm cream tones.
class SectionCard : public QWidget {
    Q_OBJECT

public:
    SectionCard(const QString& title, QWidget* child, QWidget* trailing = nullptr,
                QList<QColor> gradientColors = {}, QWidget* parent = nullptr);

    QString title() const;
    void setTitle(const QString& title);
    QWidget* child() const { return child_; }
    QWidget* trailing() const { return trailing_; }
    const QList<QColor>& gradientColors() const { return gradient_; }

    static QList<QColor> defaultGradient();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_;
    QWidget* child_;
    QWidget* trailing_;
    QList<QColor> gradient_;
};

// A card whose body is a column of widgets: the usual way to open a section.
SectionCard* sectionCard(const QString& title, QList<QWidget*> content, QWidget* trailing = nullptr);

} // namespace velmora
