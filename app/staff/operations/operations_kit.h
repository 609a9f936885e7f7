#pragma once
// The pieces the operations segments share: their icons, tints, plain cards and the
// three-line rows of lists (errors, reminders, lead sources, backups).
#include <QColor>
#include <QFrame>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace velmora {
class Paragraph;
}

namespace velmora {

enum class OpsIcon {
    Insights,
    Visibility,
    VisibilityOff,
    Tune,
    Warning,
    ErrorReport,
    Alarm,
    NotificationImportant,
    Backup,
    Download,
    Copy,
    PrivacyTip,
    Gavel,
    ReportProblem,
    LockReset,
    FactCheck,
};

QPixmap opsIconPixmap(OpsIcon icon, int size, const QColor& color, qreal devicePixelRatio = 1.0);
QIcon opsIcon(OpsIcon icon, const QColor& color);

namespace opsTint {
inline constexpr QRgb kAlert = 0xFFFBE5DE;
inline constexpr QRgb kCaution = 0xFFF7F1E4;
inline constexpr QRgb kCalm = 0xFFEAF3F1;
inline constexpr QRgb kCard = 0xFFF8F6F1;
} // namespace opsTint

// A rounded card on the cards' background (or a tint), holding a column.
class OpsCard : public QFrame {
    Q_OBJECT
public:
    explicit OpsCard(QColor background = QColor::fromRgba(opsTint::kCard), QWidget* parent = nullptr);
    QVBoxLayout* column() const { return column_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* column_;
    QColor background_;
};

// A circular tinted badge around an icon, drawn at twice its size for sharp screens.
QPixmap opsBadgePixmap(OpsIcon icon, const QColor& tint, int size = 40);
QLabel* opsIconBadge(OpsIcon icon, QColor tint, int size = 40, QWidget* parent = nullptr);

// One list row: an icon badge, a bold title over a wrapping subtitle, and whatever the
// caller puts at the end of the row (a time, a rate, a button). The row draws its badge
// and texts itself: a list of thirty rows would otherwise build and lay out thirty
// times as many widgets.
class OpsRow : public OpsCard {
    Q_OBJECT
public:
    OpsRow(OpsIcon icon, QColor tint, const QString& title, const QString& subtitle, QWidget* trailing = nullptr,
        QWidget* parent = nullptr);
    QString title() const;
    QString subtitle() const;
    QWidget* trailing() const { return trailing_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap badge_;
    Paragraph* title_;
    Paragraph* subtitle_;
    QWidget* trailing_;
};

} // namespace velmora
