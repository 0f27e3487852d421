/*
 * Turns texts and raw bytes into lines made on demand, and shows them in a scroll area that paints
 * only the lines in view. WrappedLines cuts a LongText into rows of as many bytes as the box has
 * columns, each moved back to a UTF-8 character's first byte. HexDumpLines asks the record
 * formatter for one dump line at a time, choosing 16, 8 or 4 bytes a line from the width. LineBox
 * sizes itself and its bars in fit() from the line count and the font, maps mouse points to
 * line-and-column positions, and keeps an anchor and a cursor as the selection. After lines are
 * made for painting or copying, the source's trail is asked whether it held.
 */
#include "Views/Records/LineBox.h"

#include "Engine/Analysis/RecordFormatter.h"
#include "Views/Kit/Clipboard.h"
#include "Views/Records/LineBoxAccessible.h"
#include "Views/Records/TrailRead.h"
#include "Views/Kit/Style.h"

#include <QAccessible>
#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Pixels between the panel's edge and the text on every side; scroll ranges and mouse positions
// are offset by it too.
constexpr int padding = 8;
constexpr qreal cornerRadius = 6;
constexpr double fillOpacity = 0.5;
// Fewer columns would cut a character of four bytes from its line.
constexpr int minimumColumns = 4;
// Handed to TrailRead::refusal with the trail when painting; a non-empty sentence that comes back
// is painted in place of the lines.
constexpr const char *shownLost = "Could not show the record";

// A UTF-8 continuation byte (10xxxxxx), which never starts a character.
bool continuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The bytes of the first `columns` columns.
size_t bytesOf(std::string_view bytes, int columns)
{
    size_t at = 0;
    int seen = 0;
    while (at < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[at]);
        // A character of four UTF-8 bytes (lead byte 0xF0 or above) becomes a surrogate pair in a
        // QString, so it takes two columns; every other character takes one. Example: for "a😀b",
        // columns 2 returns 1 (the emoji would make 3), and columns 3 returns 5.
        const int width = b >= 0xF0 ? 2 : 1;
        // Stops before a character that would pass the limit, so a column inside a surrogate pair
        // rounds down to the pair's start.
        if (seen + width > columns) break;
        seen += width;
        // Steps over the lead byte and then its continuation bytes, so `at` always lands on a
        // character's first byte or on the end.
        ++at;
        while (at < bytes.size() && continuation(bytes[at])) ++at;
    }
    return at;
}

// Views a LongText in place and makes each line from its bytes when asked, so the whole text is
// never held as one QString. Line feeds do not end lines here: every line but the last spans about
// `columns` bytes.
class WrappedLines : public LineSource {
public:
    explicit WrappedLines(LongText text) : m_text(std::move(text)) {}

    bool wraps() const override { return true; }
    const TrailBuffer *trail() const override { return m_text.trail.get(); }

    size_t lineCount(int columns) const override
    {
        // A box narrower than minimumColumns still cuts lines of four bytes, so a four-byte
        // character always fits on one line.
        const size_t perLine = size_t(std::max(columns, minimumColumns));
        // Ceiling division, with at least one line so an empty text still has a line to paint and
        // select. Example: 10 bytes at 4 columns give (10 + 3) / 4 = 3 lines.
        return std::max<size_t>(1, (m_text.size() + perLine - 1) / perLine);
    }

    QString line(size_t i, int columns) const override
    {
        // The bytes from this line's start to the next line's start, both already moved back to
        // character starts.
        const std::string bytes = lineBytes(i, columns);
        QString shown = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
        // One picture a control character, so columns stay where they were.
        for (QChar &c : shown) {
            // Each control 0x00 to 0x1F becomes the picture at U+2400 plus its code, and DEL gets
            // U+2421, one QChar for one. Example: a tab, 0x09, shows as U+2409.
            if (c.unicode() < 0x20) c = QChar(char16_t(0x2400 + c.unicode()));
            else if (c.unicode() == 0x7F) c = QChar(char16_t(0x2421));
        }
        return shown;
    }

    QString text(Position from, Position to, int columns) const override
    {
        // Each position is in the line's QString columns; offsetOf turns it into a byte offset in
        // the whole text, so copying gives the original bytes, controls included, rather than
        // their pictures.
        const size_t begin = offsetOf(from, columns), end = offsetOf(to, columns);
        std::string bytes;
        // A range that is empty or reversed copies nothing.
        if (end > begin) m_text.text.append(bytes, begin, end - begin);
        return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    }

private:
    // Where line i starts: i lines of `columns` bytes, moved back to a character's first byte.
    size_t start(size_t i, int columns) const
    {
        const size_t perLine = size_t(std::max(columns, minimumColumns));
        size_t at = i * perLine;
        // The line after the last clamps to the size, which lineBytes uses as the last line's end.
        if (at >= m_text.size()) return m_text.size();
        std::string before;
        // Reads byte `at` and up to three bytes before it, the most a UTF-8 character can span,
        // without joining the whole text.
        m_text.text.append(before, at > 3 ? at - 3 : 0, std::min<size_t>(at, 3) + 1);
        // Walks back while the byte is a continuation byte, so a character cut by the raw boundary
        // moves wholly onto line i.
        for (size_t k = before.size(); k-- > 0 && at > 0 && continuation(before[k]);) --at;
        return at;
    }

    std::string lineBytes(size_t i, int columns) const
    {
        // Line i ends where line i + 1 starts, so lines neither overlap nor leave a gap.
        const size_t begin = start(i, columns), end = start(i + 1, columns);
        std::string bytes;
        m_text.text.append(bytes, begin, end - begin);
        return bytes;
    }

    size_t offsetOf(Position position, int columns) const
    {
        const std::string bytes = lineBytes(position.line, columns);
        // The line's start plus the bytes of its first `column` columns; a column past the line's
        // end takes the whole line.
        return start(position.line, columns) + bytesOf(bytes, position.column);
    }

    // Holds the joined text and its keep pointer, so the bytes viewed stay alive as long as this
    // source.
    LongText m_text;
};

// Formats one dump line at a time from a byte span it does not own; m_keep holds whatever owns the
// span, so the bytes outlive neither this source nor its lines.
class HexDumpLines : public LineSource {
public:
    HexDumpLines(std::span<const uint8_t> bytes, std::shared_ptr<const void> keep, TrailBytes trail)
        : m_bytes(bytes), m_keep(std::move(keep)), m_trail(std::move(trail))
    {}

    bool wraps() const override { return true; }
    const TrailBuffer *trail() const override { return m_trail.get(); }
    size_t lineCount(int columns) const override
    {
        // At least one line, so an empty record still paints a box one line tall.
        return std::max<size_t>(1, RecordFormatter::hexLineCount(m_bytes.size(), bytesPerLine(columns)));
    }

    QString line(size_t i, int columns) const override
    {
        std::string text;
        RecordFormatter::appendHexLine(text, m_bytes, i, bytesPerLine(columns));
        // Latin-1 gives one QChar per byte of the formatted line.
        return QString::fromLatin1(text.data(), qsizetype(text.size()));
    }

    QString text(Position from, Position to, int columns) const override
    {
        QString out;
        // Walks the lines from `from` to `to`, clamps each end column to the line's length and
        // joins the lines with line feeds, so copying gives the dump as painted rather than the
        // raw bytes.
        for (size_t i = from.line; i <= to.line && i < lineCount(columns); ++i) {
            const QString whole = line(i, columns);
            const int begin = i == from.line ? std::min(from.column, int(whole.size())) : 0;
            const int end = i == to.line ? std::min(to.column, int(whole.size())) : int(whole.size());
            if (i > from.line) out += u'\n';
            out += whole.mid(begin, std::max(0, end - begin));
        }
        return out;
    }

private:
    // As many bytes a line as the box shows whole: 16, else 8, else 4 (cut when narrower still).
    int bytesPerLine(int columns) const
    {
        // The offsets' digits: four at least, as many as the last byte's offset needs.
        int digits = 1;
        // Counts the hex digits of the last offset. Example: a span of 16 MB ends at offset
        // 0xFFFFFF, which gives 6 digits.
        for (size_t last = m_bytes.empty() ? 0 : m_bytes.size() - 1; last >= 16; last >>= 4) ++digits;
        digits = std::max(4, digits);
        for (int bytes : {16, 8})
            if (digits + 2 + bytes * 3 - 1 + 2 + bytes <= columns) return bytes;
        return 4;
    }

    std::span<const uint8_t> m_bytes;
    std::shared_ptr<const void> m_keep;
    TrailBytes m_trail;
};

} // namespace

// Moves the string into a shared const owner and views it through a JoinedText; the owner goes
// into `keep`, so the view stays valid wherever the LongText is copied, and the trail stays null.
LongText LongText::of(std::string text)
{
    auto kept = std::make_shared<const std::string>(std::move(text));
    return {JoinedText(std::string_view(*kept)), kept};
}

LongText LongText::of(const QString &text)
{
    // Goes through UTF-8, so sizes and cuts are counted in UTF-8 bytes.
    return of(text.toStdString());
}

QString LongText::toQString() const
{
    // Joins every piece into one std::string, then converts it whole.
    const std::string all = text.toString();
    return QString::fromUtf8(all.data(), qsizetype(all.size()));
}

std::unique_ptr<LineSource> wrappedLines(LongText text)
{
    return std::make_unique<WrappedLines>(std::move(text));
}

std::unique_ptr<LineSource> hexDumpLines(std::span<const uint8_t> bytes, std::shared_ptr<const void> keep,
                                         TrailBytes trail)
{
    return std::make_unique<HexDumpLines>(bytes, std::move(keep), std::move(trail));
}

LineBox::LineBox(std::unique_ptr<LineSource> source, int maximumLines, QWidget *parent)
    : QAbstractScrollArea(parent), m_source(std::move(source)), m_maximumLines(std::max(1, maximumLines))
{
    // The function-local static installs the accessibility factory once per process, however many
    // boxes are made; the comma expression gives it a bool to hold.
    static const bool accessible = (QAccessible::installFactory(lineBoxAccessible), true);
    Q_UNUSED(accessible);
    setFrameShape(QFrame::NoFrame);
    // Fixed vertically: fit() sets the exact height, so layouts never stretch the box.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Tab reaches it: the keys scroll, select and copy it.
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    // The viewport fills nothing, so the rounded panel painted in event() shows through it.
    viewport()->setAutoFillBackground(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A wrapping source never needs to scroll sideways.
    setHorizontalScrollBarPolicy(m_source->wraps() ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    // Actions added with addAction, such as a copy action, make up the context menu.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    setMinimumWidth(padding * 4);
    // Sizes the box for its source at once from the current viewport width; resizeEvent fits it
    // again once the real width is known.
    fit();
}

LineBox::~LineBox() = default;

qreal LineBox::advance() const
{
    // The advance of '0' stands for every column of a monospaced font; it is at least 1, so the
    // divisions by it never divide by zero.
    return std::max<qreal>(1, QFontMetricsF(font()).horizontalAdvance(QLatin1Char('0')));
}

int LineBox::lineHeight() const
{
    return std::max(1, QFontMetrics(font()).lineSpacing());
}

int LineBox::columns() const
{
    // The columns that fit between the paddings, never fewer than minimumColumns. Example: a
    // viewport 200 px wide at 8 px a column gives (200 - 16) / 8 = 23.
    return std::max(minimumColumns, int((viewport()->width() - 2 * padding) / advance()));
}

int LineBox::contentWidth() const
{
    // Both sources in this file keep the default widestLine of 0, so for them this is only the two
    // paddings.
    return int(std::ceil(m_source->widestLine() * advance())) + 2 * padding;
}

size_t LineBox::firstShownLine() const
{
    return size_t(std::max(0, verticalScrollBar()->value() - padding) / lineHeight());
}

size_t LineBox::lastShownLine() const
{
    const size_t last = size_t(std::max(0, verticalScrollBar()->value() + viewport()->height() - padding)
                               / lineHeight());
    // Clamped to the last line; both sources here report at least one line, so lineCount() - 1
    // does not wrap around.
    return std::min(last, lineCount() - 1);
}

void LineBox::fit()
{
    // Setting the height and the ranges can resize the viewport and bring resizeEvent back here;
    // the flag stops that re-entry.
    if (m_fitting) return;
    m_fitting = true;
    // As tall as the lines up to the limit; the sideways bar, when shown, below them.
    const size_t lines = lineCount();
    // The box grows up to m_maximumLines lines; a longer source scrolls inside.
    const int shown = int(std::min<size_t>(lines, size_t(m_maximumLines)));
    const bool sideways = !m_source->wraps() && contentWidth() > viewport()->width();
    const int bar = sideways ? horizontalScrollBar()->sizeHint().height() : 0;
    // Example: 3 lines of 16 px, no bar and no frame give 3 * 16 + 16 = 64 px.
    setFixedHeight(shown * lineHeight() + 2 * padding + bar + 2 * frameWidth());
    // Worked out in 64 bits, since millions of lines times the line height pass int's range; the
    // range is then clamped to INT32_MAX because the scroll bar takes an int.
    const qint64 height = qint64(lines) * lineHeight() + 2 * padding;
    verticalScrollBar()->setRange(0,
                                  int(std::min<qint64>(INT32_MAX, std::max<qint64>(0, height - viewport()->height()))));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(lineHeight());
    // A wrapping source gets an empty sideways range.
    horizontalScrollBar()->setRange(0, m_source->wraps() ? 0 : std::max(0, contentWidth() - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    // One sideways step scrolls four columns.
    horizontalScrollBar()->setSingleStep(int(advance()) * 4);
    m_fitting = false;
}

QSize LineBox::sizeHint() const
{
    // A wrapping box asks only for its minimum width, since it rewraps to any width; a box that
    // does not wrap asks for its widest line. The height is the one fit() fixed.
    const int width = m_source->wraps() ? padding * 4 : contentWidth();
    return {width, height()};
}

QSize LineBox::minimumSizeHint() const
{
    return {padding * 4, height()};
}

bool LineBox::event(QEvent *event)
{
    // The panel, behind the transparent viewport and the bars.
    if (event->type() == QEvent::Paint) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The whole widget's rectangle, under the bars as well, so they sit on the panel.
        path.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
        painter.fillPath(path, Style::withOpacity(Style::quaternaryText(), fillOpacity));
    }
    return QAbstractScrollArea::event(event);
}

void LineBox::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.setFont(font());
    const int height = lineHeight();
    const qreal width = advance();
    const int columns = this->columns();
    // The scroll values move the origin up and left; the padding belongs to the content, so it
    // scrolls away with the first line.
    const int top = padding - verticalScrollBar()->value();
    const qreal left = padding - horizontalScrollBar()->value();
    // Position's defaulted ordering compares line, then column, so the range is the same whichever
    // way the mouse dragged.
    const Position from = std::min(m_anchor, m_cursor), to = std::max(m_anchor, m_cursor);
    const QFontMetrics metrics(font());
    const size_t first = firstShownLine();
    std::vector<QString> lines;
    // Only the visible lines are made, each with the current column count.
    for (size_t i = first, last = lastShownLine(); i <= last && i < lineCount(); ++i)
        lines.push_back(m_source->line(i, columns));
    // Made before it is asked: the lines shown are the ones it vouches for.
    if (const QString lost = TrailRead::refusal(m_source->trail(), shownLost); !lost.isEmpty()) {
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(viewport()->rect().adjusted(padding, padding, -padding, -padding),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, lost);
        return;
    }
    for (size_t i = first; i < first + lines.size(); ++i) {
        const QString &line = lines[i - first];
        const int y = top + int(i) * height;
        // The selected part of the line, in columns.
        const int begin = i < from.line ? int(line.size()) : i == from.line ? from.column : 0;
        const int end = i > to.line ? 0 : i == to.line ? to.column : int(line.size()) + (i < to.line ? 1 : 0);
        if (from != to && end > begin)
            painter.fillRect(QRectF(left + begin * width, y, (end - begin) * width, height),
                             palette().brush(QPalette::Highlight));
        painter.setPen(palette().color(QPalette::Text));
        // The baseline is the line's top plus the font's ascent.
        painter.drawText(QPointF(left, y + metrics.ascent()), line);
        if (from != to && end > begin) {
            painter.save();
            // The selected part is drawn again in the highlighted-text colour, clipped to the
            // highlight, so glyphs change colour exactly at the selection's edges.
            painter.setClipRect(QRectF(left + begin * width, y, (end - begin) * width, height));
            painter.setPen(palette().color(QPalette::HighlightedText));
            painter.drawText(QPointF(left, y + metrics.ascent()), line);
            painter.restore();
        }
    }
}

void LineBox::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A new size changes the column count, and with it a wrapping source's line count and the
    // scroll ranges.
    fit();
}

void LineBox::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    // A new font changes the advance and the line height, so the lines and the height are fitted
    // again.
    if (event->type() == QEvent::FontChange) fit();
}

void LineBox::scrollContentsBy(int, int)
{
    // Scrolling only repaints: paintEvent reads the bar values itself, so no pixels are moved.
    viewport()->update();
}

LineBox::Position LineBox::positionAt(QPointF point) const
{
    const size_t lines = lineCount();
    const qreal y = point.y() + verticalScrollBar()->value() - padding;
    const size_t line = y < 0 ? 0 : std::min(lines - 1, size_t(y / lineHeight()));
    const qreal x = point.x() + horizontalScrollBar()->value() - padding;
    const int length = int(m_source->line(line, columns()).size());
    // Rounds to the nearest column boundary, so the right half of a character places the position
    // after it. Example: x 13 px at 8 px a column gives column 2, clamped to 0..line length.
    return {line, std::clamp(int(std::lround(x / advance())), 0, length)};
}

void LineBox::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    m_selecting = true;
    // A press starts a new selection with anchor and cursor together, which selects nothing.
    m_anchor = m_cursor = positionAt(event->position());
    viewport()->update();
}

void LineBox::mouseMoveEvent(QMouseEvent *event)
{
    // Only a left-button drag that began with a press in this box moves the cursor.
    if (!m_selecting || !(event->buttons() & Qt::LeftButton)) return;
    m_cursor = positionAt(event->position());
    viewport()->update();
}

void LineBox::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_selecting) return;
    m_selecting = false;
    m_cursor = positionAt(event->position());
    viewport()->update();
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Where the platform has a selection clipboard (as X11 does), a finished drag also fills it;
    // the text is made first and the trail asked after, and nothing is put there when it did not
    // hold.
    if (m_anchor != m_cursor && clipboard->supportsSelection()) {
        const QString selected = selectedText();
        if (heldUnchanged(m_source->trail())) clipboard->setText(selected, QClipboard::Selection);
    }
}

QString LineBox::selectedText() const
{
    // An empty selection gives an empty string without asking the source.
    if (m_anchor == m_cursor) return {};
    // Ordered as painting orders it, so the copy matches the highlight.
    return m_source->text(std::min(m_anchor, m_cursor), std::max(m_anchor, m_cursor), columns());
}

void LineBox::selectAll()
{
    const size_t last = lineCount() - 1;
    // Anchor at the very start, cursor after the last character of the last line.
    m_anchor = {};
    m_cursor = {last, int(m_source->line(last, columns()).size())};
    viewport()->update();
}

QString LineBox::text() const
{
    const size_t last = lineCount() - 1;
    // The same range selectAll sets, so this equals copying a full selection: the formatted lines
    // for a hex source and the original bytes for a wrapped one.
    return m_source->text({}, {last, int(m_source->line(last, columns()).size())}, columns());
}

void LineBox::keyPressEvent(QKeyEvent *event)
{
    // Copying with a selection hands the trail and the made text to TrailRead::copyMade; without a
    // selection the key goes on below.
    if (event->matches(QKeySequence::Copy) && m_anchor != m_cursor) {
        TrailRead::copyMade(m_source->trail(), selectedText(), this);
        event->accept();
        return;
    }
    // selectionKeyPressed gets whether there is a selection, a maker of its text and selectAll;
    // keys it leaves unhandled go to the scroll area, which scrolls.
    if (!selectionKeyPressed(
            event, m_anchor != m_cursor, [this] { return selectedText(); }, [this] { selectAll(); }))
        QAbstractScrollArea::keyPressEvent(event);
}

void LineBox::wheelEvent(QWheelEvent *event)
{
    // A box without lines out of view leaves the wheel to the pane around it.
    const bool vertical = event->angleDelta().x() == 0 && event->pixelDelta().x() == 0;
    // A sideways component, in angle or in pixels, keeps the wheel here; a purely vertical turn
    // with no range is ignored, so Qt passes it on to the parent.
    if (vertical && verticalScrollBar()->maximum() == 0) {
        event->ignore();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}
