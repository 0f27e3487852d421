/*
 * Paints text wrapped by QTextLayout and moves any break that falls inside a word back to the last
 * part separator that fits. At a line limit, it paints a shortened copy ending in an ellipsis in
 * place of the last line. layOut builds a Layout for one width, and layout() keeps it in m_layout
 * until the contents width changes. invalidate() drops that Layout and the cached size hints
 * whenever the text, line limit, font or contents rect changes. Painting and hit testing read the
 * same Layout, so positions from positionAt index straight into m_text for the selection held in
 * m_anchor and m_cursor. Mouse drags set the selection, double-clicks pick a word between blanks,
 * and keys go through selectionKeyPressed.
 */
#include "Views/Kit/WrappedText.h"

#include "Views/Kit/Clipboard.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// Longer texts are taken to be wider than any pane without measuring them.
constexpr qsizetype measuredLength = 4096;
// The preferred width stops at this many average character widths, however long a line is; longer
// lines wrap instead.
constexpr int hintCharacters = 40;
// The narrowest this widget asks to be, in average character widths.
constexpr int minimumCharacters = 4;

// A single character, so the cut line's "…" is one position in the tail, which the selection and
// hit tests count on.
const QChar ellipsis(0x2026);

// Where a word too wide for a line breaks best: after one of these, so that a signing id or a
// dotted name breaks between its parts ("com.apple." and "mDNSResponder"), not one letter before its
// end. The line breaking rules the layout follows allow no break after them.
bool partEnds(QChar c)
{
    return c == u'.' || c == u'_' || c == u':' || c == u'@' || c == u'=' || c == u',' || c == u';';
}

// QTextLayout breaks lines at U+2028 only; the swap keeps every position where it was.
QString displayText(const QString &text)
{
    QString shown = text;
    // shownLines and positionAt use layout positions as positions in m_text directly.
    shown.replace(u'\n', QChar::LineSeparator);
    return shown;
}

} // namespace

struct WrappedText::Layout {
    // The contents width this Layout was built for, compared with the current one to decide
    // whether to rebuild.
    int width = -1;
    QTextLayout body;
    int bodyLines = 0; // lines of the body painted as they are
    // When the line limit cuts the text, the last line is this one instead: the start of the
    // text's next line, kept characters of it, then "…".
    std::unique_ptr<QTextLayout> tail;
    // Where in the text the cut line starts, and how many of its characters come before "…";
    // painting and hit testing map tail positions back to the text with these.
    int tailStart = 0;
    int tailKept = 0;
    // Top of the cut line, which is also where painting stops drawing the body.
    qreal tailY = 0;
    // Total height of the laid-out lines, tail included; heightForWidth rounds it up.
    qreal height = 0;
};

WrappedText::WrappedText(const QString &text, QWidget *parent) : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Height follows width, so a layout asks heightForWidth how tall the wrapped text is at the
    // width it offers.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Click focus lets a clicked text receive the copy and select-all keys.
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::IBeamCursor);
    setText(text);
}

WrappedText::~WrappedText() = default;

void WrappedText::setText(const QString &text)
{
    // The same text is skipped only once sizeHint has measured it; before that, as in the
    // constructor where m_naturalWidth starts at -1, it goes through, so the accessible name is
    // set even for an empty first text.
    if (text == m_text && m_naturalWidth >= 0) return;
    m_text = text;
    // Old positions may lie past the end of the new text, so the selection collapses to the start.
    m_anchor = m_cursor = 0;
    setAccessibleName(text);
    invalidate();
}

void WrappedText::setMaximumLines(int lines)
{
    if (lines == m_maximumLines) return;
    // Negative counts become 0, which means no limit.
    m_maximumLines = std::max(0, lines);
    invalidate();
}

void WrappedText::invalidate()
{
    // Drops every cached measure so the next paint, sizeHint or heightForWidth measures again;
    // updateGeometry tells the parent layout the hints changed.
    m_layout.reset();
    m_hintWidth = -1;
    m_naturalWidth = -1;
    updateGeometry();
    update();
}

// Builds a fresh Layout for one contents width without touching the caches, so heightForWidth can
// measure widths other than the painted one.
std::unique_ptr<WrappedText::Layout> WrappedText::layOut(int width) const
{
    auto layout = std::make_unique<Layout>();
    layout->width = width;
    const QString shown = displayText(m_text);
    layout->body.setText(shown);
    layout->body.setFont(font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->body.setTextOption(option);
    layout->body.setCacheEnabled(true);

    // The layout is never given a width below one pixel, even when the widget has no room.
    const qreal lineWidth = std::max(1, width);
    // Where the line breaking rules allow a break; any other break is inside a word.
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, shown);
    qreal y = 0;
    layout->body.beginLayout();
    for (;;) {
        QTextLine line = layout->body.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(lineWidth);
        const qsizetype end = line.textStart() + line.textLength();
        breaks.setPosition(end);
        // Only when the break is not at a line-breaking boundary, the text goes on, and the line
        // does not already end after a separator.
        if (end < shown.size() && !breaks.isAtBoundary() && !partEnds(shown[end - 1])) {
            // Broken inside a word: at the end of its last part that fits, where it has one.
            for (qsizetype at = end - 1; at > line.textStart(); --at)
                if (partEnds(shown[at - 1])) {
                    // Example: if "com.apple.mDNSResponder" fits only up to "com.apple.mDN", the
                    // scan finds the second dot and cuts the line to "com.apple.", so
                    // "mDNSResponder" starts the next line. The scan stops before the line's first
                    // character, so a line never shrinks to nothing. Where there is no separator,
                    // the break stays where the layout put it.
                    line.setNumColumns(int(at - line.textStart()));
                    break;
                }
        }
        line.setPosition(QPointF(0, y));
        // lineCount already counts the line just created, so this is the line at the limit.
        const bool last = m_maximumLines > 0 && layout->body.lineCount() == m_maximumLines;
        // The body keeps this line, but bodyLines does not count it; painting clips it away and
        // draws the tail in its place.
        if (last && line.textStart() + line.textLength() < shown.size()) {
            // Cut: as much of this line as fits before "…".
            QString kept = shown.mid(line.textStart(), line.textLength());
            while (!kept.isEmpty() && (kept.back().isSpace() || kept.back() == QChar::LineSeparator)) kept.chop(1);
            // Trailing blanks and separators go first, so "…" follows a visible character. Then
            // characters come off the end until the text and "…" fit, leaving only "…" if nothing
            // does.
            const QFontMetricsF metrics(font());
            while (!kept.isEmpty() && metrics.horizontalAdvance(kept + ellipsis) > lineWidth) kept.chop(1);
            // The tail is one unwrapped line set at the same top as the line it replaces.
            layout->tail = std::make_unique<QTextLayout>(kept + ellipsis, font());
            layout->tail->beginLayout();
            QTextLine tailLine = layout->tail->createLine();
            tailLine.setPosition(QPointF(0, y));
            layout->tail->endLayout();
            layout->tailStart = line.textStart();
            layout->tailKept = int(kept.size());
            layout->tailY = y;
            y += tailLine.height();
            break;
        }
        ++layout->bodyLines;
        y += line.height();
        // Text that ends exactly on the limit line gets no tail and no ellipsis.
        if (last) break;
    }
    layout->body.endLayout();
    layout->height = y;
    return layout;
}

const WrappedText::Layout &WrappedText::layout() const
{
    const int width = contentsRect().width();
    // Rebuilt only when the contents width differs from the cached one; m_layout is mutable, so
    // const painting and hit testing can fill it.
    if (!m_layout || m_layout->width != width) m_layout = layOut(width);
    return *m_layout;
}

int WrappedText::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int inner = width - margins.left() - margins.right();
    // Cached per inner width, so repeated queries for one width lay out once. When that width is
    // the painted one, the existing Layout's height is reused.
    if (inner != m_hintWidth) {
        m_hintWidth = inner;
        m_hintHeight = int(std::ceil(m_layout && m_layout->width == inner ? m_layout->height : layOut(inner)->height));
    }
    return m_hintHeight + margins.top() + margins.bottom();
}

QSize WrappedText::sizeHint() const
{
    if (m_naturalWidth < 0) {
        // The natural width is computed once per text: the widest hard line, measured without
        // wrapping.
        if (m_text.size() > measuredLength) {
            // Text this long is taken as wider than any pane; the cap below still limits the hint
            // to hintCharacters.
            m_naturalWidth = QWIDGETSIZE_MAX;
        } else {
            const QFontMetricsF metrics(font());
            qreal widest = 0;
            for (const QString &line : m_text.split(u'\n')) widest = std::max(widest, metrics.horizontalAdvance(line));
            // One pixel over the rounded-up width, so the widest line fits its own width when laid
            // out.
            m_naturalWidth = int(std::ceil(widest)) + 1;
        }
    }
    const QMargins margins = contentsMargins();
    // Example: with an average character width of 7 the cap is 280. A 150-pixel text asks for 150
    // and a 900-pixel one for 280, each plus margins, and the height is whatever that width wraps
    // to.
    const int width = std::min(m_naturalWidth, fontMetrics().averageCharWidth() * hintCharacters) + margins.left()
                      + margins.right();
    return {width, heightForWidth(width)};
}

QSize WrappedText::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    // Four average characters wide and one line tall; heightForWidth adds lines as the width
    // shrinks.
    return {fontMetrics().averageCharWidth() * minimumCharacters + margins.left() + margins.right(),
            fontMetrics().height() + margins.top() + margins.bottom()};
}

QStringList WrappedText::shownLines() const
{
    const Layout &l = layout();
    QStringList lines;
    for (int i = 0; i < l.bodyLines; ++i) {
        const QTextLine line = l.body.lineAt(i);
        // The text at each line's positions, so a line keeps a hard break as '\n' rather than the
        // separator that is painted. The cut line comes from the tail and ends in "…".
        lines << m_text.mid(line.textStart(), line.textLength());
    }
    if (l.tail) lines << l.tail->text();
    return lines;
}

bool WrappedText::isElided() const
{
    return bool(layout().tail);
}

QString WrappedText::selectedText() const
{
    // Either drag direction gives the same text, since the anchor may lie after the cursor.
    return m_text.mid(std::min(m_anchor, m_cursor), std::abs(m_cursor - m_anchor));
}

void WrappedText::selectAll()
{
    setSelection(0, int(m_text.size()));
}

void WrappedText::setSelection(int anchor, int cursor)
{
    // An unchanged selection skips the repaint, as happens on mouse moves within one character.
    if (anchor == m_anchor && cursor == m_cursor) return;
    m_anchor = anchor;
    m_cursor = cursor;
    update();
}

void WrappedText::changeEvent(QEvent *event)
{
    // Both change which lines fit, so the cached layout and hints are dropped.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ContentsRectChange) invalidate();
    QWidget::changeEvent(event);
}

void WrappedText::paintEvent(QPaintEvent *)
{
    const Layout &l = layout();
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QPointF origin = contentsRect().topLeft();
    const int start = std::min(m_anchor, m_cursor);
    const int end = std::max(m_anchor, m_cursor);
    const auto selection = [&](int from, int to) {
        QList<QTextLayout::FormatRange> ranges;
        if (from >= to) return ranges;
        QTextLayout::FormatRange range;
        range.start = from;
        range.length = to - from;
        range.format.setBackground(palette().brush(QPalette::Highlight));
        range.format.setForeground(palette().brush(QPalette::HighlightedText));
        ranges << range;
        return ranges;
    };
    // The body still holds the cut line in full; clipping at the tail's top hides it before the
    // tail is drawn in its place.
    if (l.tail) painter.setClipRect(QRectF(0, 0, width(), origin.y() + l.tailY));
    l.body.draw(&painter, origin, selection(start, end));
    if (!l.tail) return;
    painter.setClipping(false);
    // A selection running into the cut takes the "…" with it.
    const int tailEnd = end > l.tailStart + l.tailKept ? l.tailKept + 1 : end - l.tailStart;
    l.tail->draw(&painter, origin, selection(std::max(0, start - l.tailStart), tailEnd));
}

int WrappedText::positionAt(QPointF point) const
{
    const Layout &l = layout();
    const QPointF p = point - contentsRect().topLeft();
    // Points at or below the tail's top map through the tail. A kept character maps back by
    // tailStart, and "…" or anything to its right maps to the end of the text.
    if (l.tail && p.y() >= l.tailY) {
        const int position = l.tail->lineAt(0).xToCursor(p.x());
        return position >= l.tailKept ? int(m_text.size()) : l.tailStart + position;
    }
    for (int i = 0; i < l.bodyLines; ++i) {
        const QTextLine line = l.body.lineAt(i);
        // A point below the last body line falls to that line, so dragging past the bottom selects
        // to its end.
        if (p.y() < line.y() + line.height() || i == l.bodyLines - 1) return line.xToCursor(p.x());
    }
    // Reached only when no body line is painted.
    return 0;
}

void WrappedText::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const int position = positionAt(event->position());
    // A press starts an empty selection at the pressed position; moves then extend it from there.
    m_selecting = true;
    setSelection(position, position);
}

void WrappedText::mouseMoveEvent(QMouseEvent *event)
{
    // Moves without a press that began here, or without the left button held, leave the selection
    // alone.
    if (!m_selecting || !(event->buttons() & Qt::LeftButton)) return;
    setSelection(m_anchor, positionAt(event->position()));
}

void WrappedText::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_selecting) return;
    m_selecting = false;
    setSelection(m_anchor, positionAt(event->position()));
    QClipboard *clipboard = QGuiApplication::clipboard();
    // On platforms with a selection clipboard, a finished non-empty drag fills it.
    if (m_anchor != m_cursor && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void WrappedText::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) return;
    // The word under the pointer: the run of characters between blanks.
    const int position = positionAt(event->position());
    int from = position;
    int to = position;
    while (from > 0 && !m_text[from - 1].isSpace()) --from;
    while (to < m_text.size() && !m_text[to].isSpace()) ++to;
    setSelection(from, to);
}

void WrappedText::keyPressEvent(QKeyEvent *event)
{
    // Keys that selectionKeyPressed does not take go on to QWidget. It is told whether a selection
    // exists and how to read it and select all.
    if (!selectionKeyPressed(
            event, m_anchor != m_cursor, [this] { return selectedText(); }, [this] { selectAll(); }))
        QWidget::keyPressEvent(event);
}
