/*
 * Lays out and paints the rows of a list segment as cards, with no widget per row.
 * operationsRowGeometry places a row's icon, texts, trailing label and buttons at a given width,
 * measuring texts through OperationsTextHeights. The delegate caches that geometry per row for the
 * last four widths, so sizeHint and paint share one result; forgetGeometry must follow any change
 * to the rows, or stale rects stay in use. paint draws the card from the cached geometry and asks
 * the state callback for hover, press and focus.
 */
#include "app/staff/operations/operations_row_delegate.h"

#include "app/shell/kit/theme.h"
#include "app/staff/operations/operations_row_model.h"

#include <QAbstractItemView>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <climits>

namespace velmora {

namespace {

constexpr int kMarginX = 16;
constexpr int kMarginY = 14;
constexpr int kColumnGap = 14;
constexpr int kLineGap = 4;
constexpr int kActionGap = 8;
// Both the layout's icon column and the tinted circle pixmap use this size, so a circled icon
// fills its rect exactly.
constexpr int kIconCircle = 40;
constexpr int kButtonRadius = 16;
constexpr int kIconTextGap = 6;

// Kept as statics so operationsRowActionText can hand out a reference that outlives the call.
const QString kOpenLink = QStringLiteral("Open link");
const QString kManage = QStringLiteral("Manage");

// Layout and painting both take the title font from here, so the measured height matches the drawn
// text.
QFont titleFont(const OperationsRow& row)
{
    return theme::font(theme::TextRole::TitleSmall, row.boldTitle ? QFont::Bold : QFont::DemiBold);
}

// The two buttons as the theme draws its outlined and text buttons.
struct ButtonLook {
    QFont font;
    int paddingX;
    int paddingY;
    int border;
    int iconSize;
};

// "Open link" is drawn as an outlined button: bold, 20 by 11 padding, a 1-pixel border and an
// 18-pixel icon. "Manage" is a borderless text button: demi-bold, 10 by 6 padding and a 16-pixel
// icon.
ButtonLook buttonLook(OperationsRowAction action)
{
    QFont font = theme::font(theme::TextRole::BodyMedium);
    font.setPixelSize(15);
    if (action == OperationsRowAction::openLink) {
        font.setWeight(QFont::Bold);
        return { font, 20, 11, 1, 18 };
    }
    font.setWeight(QFont::DemiBold);
    return { font, 10, 6, 0, 16 };
}

// Worked example: "Open link" with a text advance of 70 and a font height of 18 gives a width of
// 2*(20+1)+18+6+70 = 136 and a height of max(20,18)+2*(11+1) = 44.
QSize buttonSize(OperationsRowAction action)
{
    const ButtonLook look = buttonLook(action);
    const QFontMetrics metrics(look.font);
    const int inner = std::max(20, metrics.height());
    return { 2 * (look.paddingX + look.border) + look.iconSize + kIconTextGap
            + metrics.horizontalAdvance(operationsRowActionText(action)),
        inner + 2 * (look.paddingY + look.border) };
}

// Plain icons are drawn at 26 pixels on every call. Circled ones are cached by icon, tint and
// device pixel ratio, so a screen with another ratio gets its own pixmap. The cache is static and
// never cleared.
QPixmap rowIcon(const OperationsRow& row, qreal ratio)
{
    const QColor ink = theme::color(theme::kSeed);
    if (!row.circled)
        return operationsIconPixmap(*row.icon, 26, ink, ratio);
    // The few tinted circles are drawn once each.
    static std::map<std::tuple<int, int, qreal>, QPixmap> drawn;
    const auto key = std::make_tuple(int(*row.icon), int(row.tint), ratio);
    if (const auto found = drawn.find(key); found != drawn.end())
        return found->second;
    // The canvas is sized in device pixels, and the ratio is set so it paints at 40 by 40 logical
    // pixels; the 20-pixel glyph at (10,10) sits centred in the circle.
    QPixmap canvas(QSize(kIconCircle, kIconCircle) * ratio);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(operationsTintColor(row.tint));
    painter.drawEllipse(QRectF(0, 0, kIconCircle, kIconCircle));
    painter.drawPixmap(QPointF(10, 10), operationsIconPixmap(*row.icon, 20, ink, ratio));
    painter.end();
    drawn.emplace(key, canvas);
    return canvas;
}

void paintButton(QPainter* painter, OperationsRowAction action, QRect rect, bool enabled, bool hovered, bool pressed,
    bool focused, qreal ratio)
{
    const ButtonLook look = buttonLook(action);
    const QColor seed = theme::color(theme::kSeed);
    const QColor ink = enabled ? seed : QColor(0x5C, 0x6D, 0x68);
    // The half-pixel inset puts a 1-pixel pen on pixel centres so the border stays crisp.
    const QRectF box = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = Qt::transparent;
    QPen pen = Qt::NoPen;
    if (action == OperationsRowAction::openLink) {
        // Pressed takes precedence over hovered.
        fill = pressed ? QColor(0xE3, 0xEF, 0xED) : hovered ? QColor(0xF1, 0xF7, 0xF6) : QColor(255, 255, 255, 209);
        pen = QPen(enabled ? QColor(0xD4, 0xE6, 0xE2) : QColor(0xE4, 0xEC, 0xEA), 1);
    } else if (enabled && (hovered || pressed)) {
        fill = QColor(12, 74, 78, pressed ? 36 : 20);
    }
    // Focus replaces any border with a 2-pixel seed pen, and the box is inset a further half pixel
    // so the thicker stroke stays inside the rect.
    if (focused)
        pen = QPen(seed, 2);
    painter->setPen(pen);
    painter->setBrush(fill);
    painter->drawRoundedRect(focused ? box.adjusted(0.5, 0.5, -0.5, -0.5) : box, kButtonRadius, kButtonRadius);

    const QFontMetrics metrics(look.font);
    const int textWidth = metrics.horizontalAdvance(operationsRowActionText(action));
    const int contentWidth = look.iconSize + kIconTextGap + textWidth;
    // Icon, gap and text are centred as one block; with the widths from buttonSize this lands at
    // rect.left() plus padding and border.
    const int left = rect.left() + (rect.width() - contentWidth) / 2;
    const OperationsIcon icon
        = action == OperationsRowAction::openLink ? OperationsIcon::OpenInNew : OperationsIcon::Edit;
    painter->drawPixmap(QPoint(left, rect.top() + (rect.height() - look.iconSize) / 2),
        operationsIconPixmap(icon, look.iconSize, ink, ratio));
    painter->setFont(look.font);
    painter->setPen(ink);
    painter->drawText(QRect(left + look.iconSize + kIconTextGap, rect.top(), textWidth + 1, rect.height()),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, operationsRowActionText(action));
}

} // namespace

const QString& operationsRowActionText(OperationsRowAction action)
{
    return action == OperationsRowAction::openLink ? kOpenLink : kManage;
}

// The cache key holds only pixel size, weight and text, so fonts that differ in anything else
// share entries. The natural size is measured once without bounds; when it fits the width, its
// height is returned from the cache. Only wider text is wrapped, and that wrap is measured again
// on each call. For example, text 180 wide costs a lookup at width 200, but a fresh layout at
// width 150.
int OperationsTextHeights::height(const QFont& font, const QString& text, int width)
{
    const QString key = QString::number(font.pixelSize()) + QLatin1Char('/') + QString::number(font.weight())
        + QLatin1Char('/') + text;
    auto found = unwrapped_.constFind(key);
    if (found == unwrapped_.constEnd()) {
        const QRect natural = QFontMetrics(font).boundingRect(QRect(0, 0, INT_MAX / 2, INT_MAX / 2), 0, text);
        found = unwrapped_.insert(key, natural.size());
    }
    if (found->width() <= width)
        return found->height();
    return QFontMetrics(font).boundingRect(QRect(0, 0, width, INT_MAX), Qt::TextWordWrap, text).height();
}

// Points are relative to the row's top left. The button rects never overlap, so at most one
// matches; a point outside every button gives nullopt.
std::optional<OperationsRowAction> OperationsRowGeometry::actionAt(QPoint point) const
{
    for (const auto& [action, rect] : actions)
        if (rect.contains(point))
            return action;
    return std::nullopt;
}

// Gives an empty rect when the row does not show that button.
QRect OperationsRowGeometry::actionRect(OperationsRowAction action) const
{
    for (const auto& [shown, rect] : actions)
        if (shown == action)
            return rect;
    return {};
}

// Columns fill in from both sides: the icon from the left, then the buttons and the trailing label
// from the right. The texts take what is left, stacked title, detail and small print with kLineGap
// between them. Example: at width 600 with an icon and buttons 136 and 90 wide, left = 16+40+14 =
// 70 and right = 584-(136+8+90)-14 = 336, so the text width is 266.
OperationsRowGeometry operationsRowGeometry(const OperationsRow& row, int width, OperationsTextHeights& texts)
{
    OperationsRowGeometry geometry;
    int left = kMarginX;
    int right = width - kMarginX;
    if (row.icon) {
        geometry.icon = QRect(left, kMarginY, kIconCircle, kIconCircle);
        left += kIconCircle + kColumnGap;
    }
    QList<std::pair<OperationsRowAction, QSize>> buttons;
    if (!row.link.isEmpty())
        buttons.append({ OperationsRowAction::openLink, buttonSize(OperationsRowAction::openLink) });
    if (row.manage)
        buttons.append({ OperationsRowAction::manage, buttonSize(OperationsRowAction::manage) });
    int buttonsWidth = 0;
    int buttonsHeight = 0;
    for (const auto& [action, size] : buttons) {
        // The gap is added only between buttons, not before the first.
        buttonsWidth += size.width() + (buttonsWidth ? kActionGap : 0);
        buttonsHeight = std::max(buttonsHeight, size.height());
    }
    if (buttonsWidth)
        right -= buttonsWidth + kColumnGap;
    if (!row.trailing.isEmpty()) {
        const QFontMetrics metrics(theme::font(theme::TextRole::LabelSmall));
        const int trailingWidth = metrics.horizontalAdvance(row.trailing) + 1;
        geometry.trailing = QRect(right - trailingWidth, kMarginY, trailingWidth, metrics.height());
        right -= trailingWidth + kColumnGap;
    }
    // The text column is never narrower than 40 pixels, even when the other columns leave less.
    const int textWidth = std::max(40, right - left);
    int y = kMarginY;
    geometry.title = QRect(left, y, textWidth, texts.height(titleFont(row), row.title, textWidth));
    // QRect::bottom() is top+height-1, so adding 1 gives the first row under the title.
    y = geometry.title.bottom() + 1;
    if (!row.detail.isEmpty()) {
        const int height = texts.height(theme::font(theme::TextRole::BodyMedium), row.detail, textWidth);
        geometry.detail = QRect(left, y + kLineGap, textWidth, height);
        y = geometry.detail.bottom() + 1;
    }
    if (!row.smallPrint.isEmpty()) {
        const int height = texts.height(theme::font(theme::TextRole::BodySmall), row.smallPrint, textWidth);
        geometry.smallPrint = QRect(left, y + kLineGap, textWidth, height);
        y = geometry.smallPrint.bottom() + 1;
    }
    int content = y - kMarginY;
    // The content height is the tallest of the text stack, the icon, the trailing label and the
    // buttons; the buttons are then centred vertically within it.
    content = std::max({ content, geometry.icon.height(), geometry.trailing.height(), buttonsHeight });
    int x = width - kMarginX - buttonsWidth;
    for (const auto& [action, size] : buttons) {
        geometry.actions.append({ action, QRect(QPoint(x, kMarginY + (content - size.height()) / 2), size) });
        x += size.width() + kActionGap;
    }
    geometry.card = QRect(0, 0, width, content + 2 * kMarginY);
    // The height includes the gap under the card; sizeHint takes that gap off for the last row.
    geometry.height = geometry.card.height() + kOperationsRowGap;
    return geometry;
}

OperationsRowDelegate::OperationsRowDelegate(StateOf state, QObject* parent)
    : QStyledItemDelegate(parent)
    , state_(std::move(state))
{
}

// Widths are kept newest first, and a new width evicts the oldest once four are held. A width
// already cached is not moved forward, so eviction follows first use. The row vector grows to the
// model's row count, never shrinks here, and each entry is computed on first request. The index
// must come from an OperationsRowModel. The returned reference points into the cache, so a later
// call that grows the vector or evicts a width can leave it dangling.
const OperationsRowGeometry& OperationsRowDelegate::geometry(const QModelIndex& index, int width) const
{
    constexpr size_t kWidthsKept = 4;
    auto at = std::find_if(widths_.begin(), widths_.end(), [width](const AtWidth& a) { return a.width == width; });
    if (at == widths_.end()) {
        if (widths_.size() == kWidthsKept)
            widths_.pop_back();
        widths_.push_front({ width, {} });
        at = widths_.begin();
    }
    const auto* model = static_cast<const OperationsRowModel*>(index.model());
    const size_t row = size_t(index.row());
    if (at->rows.size() < size_t(model->rowCount()))
        at->rows.resize(size_t(model->rowCount()));
    if (!at->rows[row])
        at->rows[row] = operationsRowGeometry(model->row(index.row()), width, texts_);
    return *at->rows[row];
}

// Rows past the end of a width's cached vector are skipped. Text heights are kept, since they are
// keyed by the text itself.
void OperationsRowDelegate::forgetGeometry(int first, int last)
{
    for (AtWidth& at : widths_)
        for (int row = first; row <= last && size_t(row) < at.rows.size(); ++row)
            at.rows[size_t(row)].reset();
}

QSize OperationsRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // The viewport width makes every row span the view; the option rect is used only when there is
    // no view.
    const int width = view ? view->viewport()->width() : option.rect.width();
    // The last row has no gap under it, so the rows fill the view to its end.
    const bool last = index.row() == index.model()->rowCount() - 1;
    return { width, geometry(index, width).height - (last ? kOperationsRowGap : 0) };
}

void OperationsRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = static_cast<const OperationsRowModel*>(index.model());
    const OperationsRow& row = model->row(index.row());
    // A view that sizes rows from sizeHint paints them at the viewport width, so this normally
    // hits the entry sizeHint already made.
    const OperationsRowGeometry& geometry = this->geometry(index, option.rect.width());
    const OperationsRowState state = state_(index.row());
    const qreal ratio = painter->device()->devicePixelRatioF();

    painter->save();
    painter->translate(option.rect.topLeft());
    painter->setRenderHint(QPainter::Antialiasing);
    const QColor seed = theme::color(theme::kSeed);
    // A focused row gets a 2-pixel seed ring in place of the 1-pixel border; the card is inset 1
    // pixel so either stroke stays inside it.
    painter->setPen(state.rowFocused ? QPen(seed, 2) : QPen(theme::color(theme::kBorder), 1));
    painter->setBrush(QColor(0xF8, 0xF6, 0xF1));
    painter->drawRoundedRect(QRectF(geometry.card).adjusted(1, 1, -1, -1), 18, 18);

    if (row.icon) {
        const QPixmap icon = rowIcon(row, ratio);
        // Dividing device pixels by the ratio gives the logical size, which centres both the
        // 26-pixel plain icons and the 40-pixel circles in the icon rect.
        const QSizeF size = QSizeF(icon.size()) / icon.devicePixelRatio();
        painter->drawPixmap(QPointF(geometry.icon.left() + (geometry.icon.width() - size.width()) / 2,
                                geometry.icon.top() + (geometry.icon.height() - size.height()) / 2),
            icon);
    }
    // Empty texts are skipped, so their empty rects are never drawn into.
    const auto text = [&](QRect rect, theme::TextRole role, const QFont& font, const QString& value) {
        if (value.isEmpty())
            return;
        painter->setFont(font);
        painter->setPen(theme::ink(role));
        painter->drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, value);
    };
    text(geometry.title, theme::TextRole::TitleSmall, titleFont(row), row.title);
    text(geometry.detail, theme::TextRole::BodyMedium, theme::font(theme::TextRole::BodyMedium), row.detail);
    text(geometry.smallPrint, theme::TextRole::BodySmall, theme::font(theme::TextRole::BodySmall), row.smallPrint);
    text(geometry.trailing, theme::TextRole::LabelSmall, theme::font(theme::TextRole::LabelSmall), row.trailing);
    for (const auto& [action, rect] : geometry.actions) {
        // Only "Manage" can be disabled; "Open link" is always enabled.
        const bool enabled = action != OperationsRowAction::manage || state.manageEnabled;
        const bool hovered = state.hovered == action;
        // The pressed look is shown only on the button that is also hovered.
        paintButton(painter, action, rect, enabled, hovered, hovered && state.pressed, state.focused == action, ratio);
    }
    painter->restore();
}

} // namespace velmora
