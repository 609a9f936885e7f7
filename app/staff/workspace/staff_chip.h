#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;

namespace velmora {

// The small glyphs the consultations and support tabs put on their chips.
enum class ChipGlyph { none, calendar, check, pause, clock, warning, update };

// A rounded pill: an optional glyph and a one-line label on a tint. Glyph and label
// change in place, so a refresh never rebuilds the row that holds it.
class StaffChip : public QWidget {
    Q_OBJECT

public:
    StaffChip(ChipGlyph glyph, const QString& text, QColor tint, QWidget* parent = nullptr);

    QString text() const;
    ChipGlyph glyph() const { return glyph_; }
    void setText(const QString& text);
    void setGlyph(ChipGlyph glyph);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor tint_;
    QLabel* icon_;
    QLabel* text_;
    ChipGlyph glyph_;
};

namespace chip_tint {
inline constexpr QRgb kNeutral = 0xFFF6F1E7;
inline constexpr QRgb kOpen = 0xFFEAF3F1; // pale teal
inline constexpr QRgb kClosed = 0xFFF7F1E4; // pale sand
inline constexpr QRgb kAlert = 0xFFFBE5DE;
} // namespace chip_tint

} // namespace velmora
