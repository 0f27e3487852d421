/*
 * Lines up figures by giving every digit 0–9 a cell as wide as the font's widest digit and drawing
 * each digit centred in it, piece by piece, wherever the font's digits differ in advance; other
 * fonts use Qt's own drawing. advance and elided measure by the same rule that draw paints by, and
 * the delegate and label add the difference to their size hints so columns and layouts make room.
 */
#include "Views/Kit/EqualDigits.h"

#include "Views/Kit/Elision.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

struct DigitWidths {
    bool differ = false;
    qreal widest = 0;
};

// Measured once per font: the ten advances do not change while the font lives.
DigitWidths digitWidths(const QFont &font)
{
    // Keyed by QFont::key(), so fonts that compare equal share one entry, which is kept for the
    // life of the program.
    static QHash<QString, DigitWidths> measured;
    const QString key = font.key();
    if (const auto it = measured.constFind(key); it != measured.constEnd()) return *it;
    const QFontMetricsF metrics(font);
    qreal narrowest = metrics.horizontalAdvance(QChar(u'0'));
    qreal widest = narrowest;
    for (char16_t digit = u'1'; digit <= u'9'; ++digit) {
        const qreal advance = metrics.horizontalAdvance(QChar(digit));
        narrowest = std::min(narrowest, advance);
        widest = std::max(widest, advance);
    }
    const DigitWidths widths{widest - narrowest > 0.01, widest};
    measured.insert(key, widths);
    return widths;
}

// Calls run(text between digits) and digit(the digit) in reading order.
template <typename Run, typename Digit>
void forEachPiece(QStringView text, Run run, Digit digit)
{
    qsizetype start = 0;
    // Runs one past the end so the last run of non-digits is flushed, and start skips each digit
    // so adjacent digits give no empty runs: "a12b" calls run("a"), digit("1"), digit("2"),
    // run("b").
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isDigit(text[i])) continue;
        if (i > start) run(text.mid(start, i - start).toString());
        if (i < text.size()) digit(QString(text[i]));
        start = i + 1;
    }
}

} // namespace

namespace EqualDigits {

bool needed(const QFont &font)
{
    return digitWidths(font).differ;
}

qreal advance(const QFont &font, QStringView text)
{
    const QFontMetricsF metrics(font);
    const DigitWidths digits = digitWidths(font);
    // With equal digits the text is measured whole. Otherwise the runs are measured apart and each
    // digit counts as the widest: with widest 7 and "x" 5, "x10" measures 5 + 7 + 7 = 19.
    if (!digits.differ) return metrics.horizontalAdvance(text.toString());
    qreal width = 0;
    forEachPiece(
        text, [&](const QString &run) { width += metrics.horizontalAdvance(run); },
        [&](const QString &) { width += digits.widest; });
    return width;
}

QString elided(const QFont &font, const QString &text, qreal width)
{
    if (advance(font, text) <= width) return text;
    const QString ellipsis(QChar(0x2026));
    QString cut = text;
    while (!cut.isEmpty()) {
        // Chops one UTF-16 unit, or two when the last is the low half of a surrogate pair, so a
        // cut never splits a character outside the basic plane.
        cut.chop(cut.size() > 1 && cut.back().isLowSurrogate() ? 2 : 1);
        if (advance(font, cut + ellipsis) <= width) return cut + ellipsis;
    }
    return advance(font, ellipsis) <= width ? ellipsis : QString();
}

void draw(QPainter &painter, const QRectF &rect, int alignment, const QString &text)
{
    const QFont font = painter.font();
    const DigitWidths digits = digitWidths(font);
    const QFontMetricsF metrics(font);
    if (!digits.differ) {
        painter.drawText(rect, alignment | Qt::TextSingleLine, elidedText(metrics, text, Qt::ElideRight, rect.width()));
        return;
    }
    const QString shown = elided(font, text, rect.width());
    const qreal width = advance(font, shown);
    qreal x = rect.left();
    if (alignment & Qt::AlignRight) x = rect.right() - width;
    else if (alignment & Qt::AlignHCenter) x = rect.left() + (rect.width() - width) / 2;
    // Centred by default: the line box of height() sits in the middle of the rect and the baseline
    // lies one ascent below its top. With rect top 0, height 20, line height 14 and ascent 11, the
    // baseline is 3 + 11 = 14.
    qreal baseline = rect.top() + (rect.height() - metrics.height()) / 2 + metrics.ascent();
    if (alignment & Qt::AlignTop) baseline = rect.top() + metrics.ascent();
    else if (alignment & Qt::AlignBottom) baseline = rect.bottom() - metrics.descent();
    forEachPiece(
        shown,
        [&](const QString &run) {
            painter.drawText(QPointF(x, baseline), run);
            x += metrics.horizontalAdvance(run);
        },
        [&](const QString &digit) {
            // Centres the digit in its cell, so a 5-wide digit in a 7-wide cell starts 1 in; x
            // always moves on by the full cell.
            painter.drawText(QPointF(x + (digits.widest - metrics.horizontalAdvance(digit)) / 2, baseline), digit);
            x += digits.widest;
        });
}

} // namespace EqualDigits

void EqualDigitsDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    // Empty cells and fonts whose digits agree are painted exactly as the standard delegate paints
    // them.
    if (item.text.isEmpty() || !EqualDigits::needed(item.font)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    // The style sizes the text's rect for the plain text: ours takes the cell from where the
    // text starts (after any icon) to its end, and aligns itself.
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
    // Full cell height, from where the style puts the text to the cell's right edge; the +1 is
    // needed because QRect::right() is left + width − 1.
    const QRect area(textRect.left(), item.rect.top(), item.rect.right() - textRect.left() + 1, item.rect.height());
    const QString text = item.text;
    // Background, selection and focus as for any cell; the text is ours.
    item.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    // A disabled item takes the Disabled colour group, an active window Normal and an inactive one
    // Inactive; a selected item paints in HighlightedText.
    const QPalette::ColorGroup group = !(item.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (item.state & QStyle::State_Active) ? QPalette::Normal
                                                                             : QPalette::Inactive;
    painter->save();
    painter->setFont(item.font);
    painter->setPen(
        item.palette.color(group, item.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    EqualDigits::draw(*painter, QRectF(area.adjusted(margin, 0, -margin, 0)), int(item.displayAlignment), text);
    painter->restore();
}

QSize EqualDigitsDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    // Widens the standard hint by the extra width the widened digits take, rounded up, so a column
    // sized to its contents does not cut them.
    if (EqualDigits::needed(item.font))
        size.rwidth() += int(std::ceil(EqualDigits::advance(item.font, item.text)
                                       - QFontMetricsF(item.font).horizontalAdvance(item.text)));
    return size;
}

void setEqualDigits(QAbstractItemView *view, std::initializer_list<int> columns)
{
    // One delegate serves all the listed columns; as a child of the view, it is deleted with the
    // view.
    auto *delegate = new EqualDigitsDelegate(view);
    for (int column : columns) view->setItemDelegateForColumn(column, delegate);
}

EqualDigitsLabel::EqualDigitsLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
}

int EqualDigitsLabel::extraWidth() const
{
    if (!EqualDigits::needed(font())) return 0;
    return int(std::ceil(EqualDigits::advance(font(), text()) - QFontMetricsF(font()).horizontalAdvance(text())));
}

QSize EqualDigitsLabel::sizeHint() const
{
    return QLabel::sizeHint() + QSize(extraWidth(), 0);
}

QSize EqualDigitsLabel::minimumSizeHint() const
{
    return QLabel::minimumSizeHint() + QSize(extraWidth(), 0);
}

void EqualDigitsLabel::paintEvent(QPaintEvent *event)
{
    if (!EqualDigits::needed(font())) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    EqualDigits::draw(painter, QRectF(contentsRect()), int(alignment()), text());
}
