/*
 * Shows one audit record as a scrolling column of blocks: header, command line, sections of
 * key-value rows, decoded tokens and an expandable hex dump. setRecord decodes the tokens at once
 * for a small record and on the pool for a big one, then rebuild() queues each widget to make as a
 * step in m_pending. fill() runs a screenful of steps at once and the rest in slices from a
 * zero-interval timer, holding the column's layouts disabled during each slice. m_synced tracks
 * which made rows match m_expandedTokens, and a trail that did not hold replaces the column with
 * one note.
 */
#include "Views/Records/RecordInspector.h"

#include "Engine/Analysis/RecordFormatter.h"
#include "Engine/BSM/AuditCatalog.h"
#include "Engine/BSM/BSMErrno.h"
#include "Engine/Parser/BSMParser.h"
#include "Engine/BSM/UserResolver.h"
#include "Views/Records/RecordCopy.h"
#include "Views/Kit/Expander.h"
#include "Views/Kit/Formatters.h"
#include "Views/Records/KeyValueRow.h"
#include "Views/Records/LineBox.h"
#include "Views/Records/ResultBadge.h"
#include "Views/Kit/LinkLabel.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"
#include "Views/Kit/TabOrder.h"
#include "Views/Records/TokenRow.h"
#include "Views/Records/TrailRead.h"

#include <QAction>
#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStringList>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr int blockSpacing = 16;
constexpr int padding = 16;
constexpr int headerSpacing = 6;
constexpr int sectionSpacing = 6;
constexpr int resultSpacing = 4;
constexpr int tokenSpacing = 6;
constexpr int hexWidth = 16;
constexpr int codePadding = 8;
constexpr double hexPointSize = 10.5;
constexpr qreal codeRadius = 6;
constexpr double codeFillOpacity = 0.5;
// The dump's box shows this many lines (a kilobyte) and scrolls inside beyond.
constexpr int hexDumpBoxLines = 64;
// The size in pixels of the indeterminate progress bar shown while tokens decode.
constexpr int busyWidth = 56;
constexpr int busyHeight = 7;
// What one turn of the event loop spends adding rows past the first screenful.
constexpr std::chrono::milliseconds sliceBudget{8};
// Weekday, day, month, year, time to the millisecond and the zone, on the locale's clock.
QString longTimePattern()
{
    // The pattern follows the locale's 12- or 24-hour clock; "t" appends the time zone.
    const bool twelveHour = Format::usesTwelveHourClock();
    return twelveHour ? QStringLiteral("ddd, MMM d, yyyy, h:mm:ss.zzz AP t")
                      : QStringLiteral("ddd, d MMM yyyy, HH:mm:ss.zzz t");
}

QString text(std::string_view s)
{
    return QString::fromUtf8(s);
}

QString utf8(const std::string &s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// The arguments joined by single spaces; its size decides between a CodePanel and a LineBox.
JoinedText commandLine(const AuditRecord &record)
{
    return JoinedText(record.execArgs(), " ");
}

// The text is made when the item is chosen, on the pool for a big record: its hex dump alone runs
// to megabytes. A trail that did not hold the record's bytes is said on `where` instead.
QAction *copyAction(const QString &title, const std::shared_ptr<const AuditRecord> &record,
                    std::function<QString(const AuditRecord &)> value, QObject *parent, QWidget *where)
{
    auto *action = new QAction(title, parent);
    // Each trigger passes the trail, the raw size and a maker to TrailRead::copy; the maker
    // captures the shared record, so the text can still be made after the inspector has moved on
    // to another record.
    QObject::connect(action, &QAction::triggered, action, [record, value = std::move(value), where] {
        TrailRead::copy(
            TrailRead::of(*record), record->raw().size(), [record, value] { return value(*record); }, where);
    });
    return action;
}

QString recordText(const AuditRecord &record)
{
    return utf8(RecordFormatter::text(record));
}

QString rawHex(const AuditRecord &record)
{
    return utf8(RecordFormatter::hex(record.raw(), hexWidth));
}

QString commandLineText(const AuditRecord &record)
{
    return utf8(commandLine(record).toString());
}

// Rows of a list, up to the limit; the rest are counted.
template <typename List, typename Row>
void addRows(InspectorSection &section, const List &list, Row row)
{
    // The room left under the limit across every list already added to the section; the inner min
    // keeps the subtraction from wrapping. Example: with a limit of 100, 80 paths and 50 sockets,
    // all 80 paths show, then 20 sockets, and 30 are counted.
    const size_t shown = std::min(list.size(), inspectorRowLimit - std::min(inspectorRowLimit, section.rows.size()));
    for (size_t i = 0; i < shown; ++i) section.rows.push_back(row(list[i]));
    section.more += list.size() - shown;
}

QString describe(uint32_t uid)
{
    return text(UserResolver::shared().describe(uid));
}

QString describeGroup(uint32_t gid)
{
    return text(UserResolver::shared().describeGroup(gid));
}

// Monospaced, selectable text on the rounded, faintly filled panel of the command line and the
// hex dump. The command line wraps anywhere (arguments can be long words). The panel is painted here, behind a transparent viewport: a style sheet would hide
// the bar.
class CodePanel : public QTextEdit {
public:
    CodePanel(const QString &value, const QFont &font, bool wrap, QWidget *parent = nullptr) : QTextEdit(parent)
    {
        setReadOnly(true);
        setFont(font);
        setFrameShape(QFrame::NoFrame);
        setPlainText(value);
        // Wrapping at the widget's width, at word boundaries where it can and inside a long
        // argument where it must.
        setLineWrapMode(wrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        document()->setDocumentMargin(codePadding);
        // No vertical bar: fitHeight makes the box as tall as its document.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMinimumWidth(codePadding * 4);
        // A transparent base, so the panel painted in event() shows through the viewport.
        QPalette clear = palette();
        clear.setColor(QPalette::Base, Qt::transparent);
        setPalette(clear);
        viewport()->setAutoFillBackground(false);
        setContextMenuPolicy(Qt::ActionsContextMenu);
        // The box is as tall as its text, so nothing scrolls up and down inside it; the range the
        // text edit works out while its sideways bar appears can be a bar's height too tall.
        connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
            if (value != 0) verticalScrollBar()->setValue(0);
        });
        // Fits once now; resizeEvent fits again when the width is known.
        fitHeight();
    }

protected:
    // The panel itself, behind the viewport and the bar (paintEvent paints the viewport).
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()), codeRadius, codeRadius);
            painter.fillPath(path, Style::withOpacity(Style::quaternaryText(), codeFillOpacity));
        }
        return QTextEdit::event(event);
    }

    void resizeEvent(QResizeEvent *event) override
    {
        QTextEdit::resizeEvent(event);
        fitHeight();
    }

    // A vertical wheel scrolls the inspector around the box, a sideways one the dump.
    void wheelEvent(QWheelEvent *event) override
    {
        if (event->angleDelta().x() == 0 && event->pixelDelta().x() == 0) {
            event->ignore();
            return;
        }
        QTextEdit::wheelEvent(event);
    }

private:
    void fitHeight()
    {
        // Wrapped text is laid out at the viewport's width; -1 lets unwrapped text take its
        // natural width.
        document()->setTextWidth(lineWrapMode() == QTextEdit::NoWrap ? -1 : viewport()->width());
        // When unwrapped text is wider than the viewport, room is added for the sideways bar, the
        // larger of its hinted and its actual height.
        const bool scrolls = lineWrapMode() == QTextEdit::NoWrap && document()->idealWidth() > viewport()->width();
        const int bar = !scrolls ? 0
                                 : std::max(horizontalScrollBar()->sizeHint().height(),
                                            horizontalScrollBar()->isVisible() ? horizontalScrollBar()->height() : 0);
        // Rounded up so no fraction of the last line is cut. Example: a document 51.3 px tall gets
        // 52 px plus the bar.
        setFixedHeight(int(std::ceil(document()->size().height())) + bar + 2 * frameWidth());
    }
};

// What stands instead of the record when its trail did not hold the bytes read from it.
QLabel *lostNote(const QString &sentence, QWidget *parent)
{
    auto *label = new QLabel(sentence, parent);
    label->setObjectName("lostTrail");
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Style::setTextStyle(label, Style::callout(), Style::Role::secondaryText);
    return label;
}

// "and 1,234 more", under a list cut at the row limit.
QLabel *moreLabel(size_t more, QWidget *parent)
{
    auto *label = new QLabel(QStringLiteral("and ") + Format::count(int64_t(more)) + QStringLiteral(" more"), parent);
    label->setObjectName("moreRows");
    Style::setTextStyle(label, Style::caption(), Style::Role::secondaryText);
    return label;
}

} // namespace

// Builds plain data and no widgets, so rebuild can queue one step per row. Sections appear only
// when the record has their parts, in this order: subject, target, objects, signing identity,
// arguments.
std::vector<InspectorSection> inspectorSections(const AuditRecord &record)
{
    std::vector<InspectorSection> sections;
    if (const std::optional<SubjectInfo> subject = record.subject()) {
        const SubjectInfo &s = *subject;
        // A third field of true marks a value shown monospaced.
        sections.push_back(
            {"Subject",
             {{"Audit user", describe(s.auid)},
              {"Effective", describe(s.euid) + " / " + describeGroup(s.egid)},
              {"Real", describe(s.ruid) + " / " + describeGroup(s.rgid)},
              {"PID", QString::number(s.pid)},
              {"Process",
               record.processImage ? text(*record.processImage) : QStringLiteral("unknown (no exec seen for this pid)"),
               true},
              {"Session", QString::number(s.sid)},
              {"Terminal",
               text(s.terminalAddress.text()) + QString::fromUtf8(" \u00B7 port ") + QString::number(s.terminalPort),
               true}}});
    }
    if (const std::optional<SubjectInfo> target = record.target()) {
        const SubjectInfo &t = *target;
        sections.push_back(
            {"Target process",
             {{"PID", QString::number(t.pid)}, {"User", describe(t.euid)}, {"Audit user", describe(t.auid)}}});
    }
    if (!record.paths().empty() || !record.sockets().empty() || record.fileMode()) {
        InspectorSection objects{"Objects", {}};
        // Paths and then sockets share the section's row limit; the file mode and owner rows after
        // them are added whatever the count.
        addRows(objects, record.paths(), [](std::string_view path) { return InspectorRow{"Path", text(path), true}; });
        addRows(objects, record.sockets(), [](std::string_view socket) {
            return InspectorRow{"Socket", text(socket), true};
        });
        // The mode in octal: 420 prints as 644.
        if (record.fileMode()) objects.rows.push_back({"File mode", QString::number(*record.fileMode(), 8), true});
        if (record.fileOwner()) objects.rows.push_back({"File owner", describe(*record.fileOwner())});
        sections.push_back(std::move(objects));
    }
    if (const auto identity = record.identity()) {
        const IdentityView &i = *identity;
        sections.push_back({"Code signing identity",
                            {{"Signer", text(i.signerDescription())},
                             {"Signing ID", text(i.signingID), true},
                             {"Team ID", text(i.teamID), true},
                             {"CDHash", text(i.cdhash), true}}});
    }
    if (!record.texts().empty() || !record.args().empty()) {
        InspectorSection arguments{"Arguments & text", {}};
        addRows(arguments, record.texts(), [](std::string_view t) { return InspectorRow{"Text", text(t)}; });
        addRows(arguments, record.args(), [](const ArgView &arg) {
            // The argument's number and name, then its value in hex and in decimal: 255 gives
            // "0xff (255)".
            return InspectorRow{"arg" + QString::number(arg.number) + " " + text(arg.name),
                                QString::asprintf("0x%llx (%llu)", static_cast<unsigned long long>(arg.value),
                                                  static_cast<unsigned long long>(arg.value)),
                                true};
        });
        sections.push_back(std::move(arguments));
    }
    return sections;
}

QString inspectorIdentityLine(const AuditRecord &record)
{
    const AuditCatalog &catalog = AuditCatalog::shared();
    QStringList classes;
    // An event the catalog does not know lists no classes and shows an em dash.
    if (const auto it = catalog.events.find(record.event); it != catalog.events.end())
        for (const std::string &name : it->second.classes) classes << text(name);
    const QString dot = QString::fromUtf8(" \u00B7 ");
    // Name, number and comma-joined classes, separated by middle dots.
    return text(catalog.eventName(record.event)) + dot + "event " + QString::number(record.event) + dot + "classes "
           + (classes.isEmpty() ? QString::fromUtf8("\u2014") : classes.join(u','));
}

RecordInspector::RecordInspector(QWidget *parent) : DetailPane("recordInspector", parent)
{
    setAccessibleName(QStringLiteral("Record inspector"));
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A zero-interval single-shot timer: each timeout runs one slice, at least one step and then
    // as many as fit the budget, and fill() starts it again while work remains.
    m_filling = new QTimer(this);
    m_filling->setSingleShot(true);
    m_filling->setInterval(0);
    connect(m_filling, &QTimer::timeout, this, [this] { fill(1, sliceBudget); });
    // The place scrolled to is put back as the rows that reach it come in, unless the user scrolls.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &RecordInspector::scrollBack);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // Only a change not made by scrollBack drops the wanted place; m_scrolling marks
        // scrollBack's own changes.
        if (!m_scrolling) m_scrollWanted = -1;
    });
}

// May run on the pool: at most inspectorRowLimit token rows are kept, every token is counted, and
// each row is given the record's trail.
std::shared_ptr<const RecordInspector::Tokens> RecordInspector::decode(const AuditRecord &record)
{
    auto tokens = std::make_shared<Tokens>();
    const TrailBytes trail = TrailRead::of(record);
    const std::optional<std::string> error = BSMParser::eachToken(record.raw(), [&](BSMToken &&token) {
        if (tokens->rows.size() < inspectorRowLimit) {
            TokenContent content = TokenContent::of(token);
            content.trail = trail;
            tokens->rows.push_back(std::make_shared<const TokenContent>(std::move(content)));
        }
        // Counted even past the row limit, so the title can give the full count.
        ++tokens->count;
        return true;
    });
    // The rows decoded before a parse error stay, and the error is shown after them.
    if (error) tokens->error = QString::fromStdString(*error);
    return tokens;
}

void RecordInspector::setRecord(const AuditRecord &record)
{
    // Same means the same ID viewing the very same bytes, pointer and size, so a record fetched
    // again into new storage is decoded again.
    const bool same = m_record && m_record->id == record.id && m_record->raw().data() == record.raw().data()
                      && m_record->raw().size() == record.raw().size();
    // Expanded tokens carry over only while the same record ID is shown.
    if (m_record && m_record->id != record.id) m_expandedTokens.clear();
    m_record = record;
    // A shared copy held by copy actions and line boxes, so the texts they read outlive the next
    // setRecord.
    m_kept = std::make_shared<const AuditRecord>(record);
    // Decodes again when the record changed, or when it has neither tokens nor a decode under way.
    if (!same || (!m_tokens && !m_decoding.pending())) {
        PoolWork::releaseLater(std::move(m_tokens));
        m_tokens.reset();
        // A small record decodes on this thread, and a decode still running for an earlier record
        // is cancelled.
        if (record.raw().size() <= decodeAtOnceLimit) {
            m_decoding.cancel();
            m_tokens = decode(record);
        } else {
            // A big record decodes on the pool; m_tokens stays null, so tokensBlock shows a busy
            // bar until tokensLanded brings the rows.
            m_decoding.run(
                this,
                [record](const PoolWork::Ticket &ticket) {
                    // A record stepped past stops decoding: each of millions of tokens costs memory.
                    const PoolWork::StopWhenStale stop(ticket);
                    return decode(record);
                },
                [this](std::shared_ptr<const Tokens> tokens) { tokensLanded(std::move(tokens)); });
        }
    }
    // The column is rebuilt in every case.
    rebuild();
}

void RecordInspector::reset()
{
    m_decoding.cancel();
    m_pending.clear();
    // With every row counted as synced and the queue empty, fill() has nothing left to do.
    m_synced = m_rows.size();
    m_filling->stop();
    m_scrollWanted = -1;
    m_record.reset();
    m_kept.reset();
    PoolWork::releaseLater(std::move(m_tokens));
    m_tokens.reset();
    m_showHex = false;
    m_expandedTokens.clear();
}

void RecordInspector::setShowHex(bool show)
{
    m_showHex = show;
    // Also kept for the next rebuild, where rawBlock opens the expander from it.
    if (m_raw) m_raw->setExpanded(show);
}

void RecordInspector::setTokenExpanded(int position, bool expanded)
{
    if (expanded) {
        m_expandedTokens.insert(position);
    } else {
        m_expandedTokens.erase(position);
    }
    // A row not made yet takes its state from m_expandedTokens when its step runs.
    if (position >= 0 && size_t(position) < m_rows.size()) m_rows[size_t(position)]->setExpanded(expanded);
    // The fields of a row opened now join the window's chain at its end, not after their header.
    if (expanded) orderFocus();
    updateToggle();
}

void RecordInspector::toggleAllTokens()
{
    // When all are open, all close; any other mix opens all.
    if (int(m_expandedTokens.size()) == m_tokenCount) {
        m_expandedTokens.clear();
    } else {
        for (int i = 0; i < m_tokenCount; ++i) m_expandedTokens.insert(i);
    }
    updateToggle();
    // Each open row makes its fields: the rows are opened a slice at a time too.
    m_synced = 0;
    fill(0, sliceBudget);
}

void RecordInspector::updateToggle()
{
    if (m_toggle) m_toggle->setText(int(m_expandedTokens.size()) == m_tokenCount ? "Collapse All" : "Expand All");
}

size_t RecordInspector::screenful() const
{
    // Every step adds at least a line of the smallest text.
    return size_t(std::max(1, viewport()->height() / std::max(1, QFontMetrics(Style::caption()).height())));
}

void RecordInspector::fill(size_t steps, std::chrono::nanoseconds budget)
{
    // A widget shown on its own lays out every layout above it again, hundreds of rows each time:
    // the column's layouts wait while a slice is added, then lay it out once.
    m_held.clear();
    // Layouts are held only while the column is visible; added() likewise does nothing for a
    // hidden column.
    if (m_column && m_column->isVisible()) {
        hold(m_column->layout());
        // The column's own layout first, then the layout of each direct child block.
        for (QWidget *block : m_column->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            if (block->layout()) hold(block->layout());
    }
    QElapsedTimer took;
    took.start();
    for (size_t done = 0; isFilling(); ++done) {
        // At least `steps` steps run, then the loop stops once the budget is spent. Example:
        // rebuild passes a screenful and a zero budget, so exactly that many steps run, or fewer
        // if the work runs out.
        if (done >= steps && std::chrono::nanoseconds(took.nsecsElapsed()) >= budget) break;
        // Open states of rows already made are synced one row per turn, top first, before any new
        // widget is made.
        if (m_synced < m_rows.size()) {
            const size_t position = m_synced++;
            m_rows[position]->setExpanded(m_expandedTokens.contains(int(position)));
            continue;
        }
        // Otherwise the next queued step makes a widget; a step may queue more, as tokensBlock
        // puts its rows at the front.
        const Step step = std::move(m_pending.front());
        m_pending.pop_front();
        step();
    }
    // The layouts are enabled and invalidated, and only the first, the column's, is activated,
    // which lays out the nested ones once; QPointer skips a layout deleted during the slice, such
    // as a replaced tokens block's.
    const std::vector<QPointer<QLayout>> held = std::exchange(m_held, {});
    for (QLayout *layout : held) {
        if (!layout) continue;
        layout->setEnabled(true);
        layout->invalidate();
    }
    if (!held.empty() && held.front()) held.front()->activate();
    // The rows made in the slice take their places in the tab chain.
    orderFocus();
    // The timer keeps slicing from the event loop while work remains.
    if (isFilling()) m_filling->start();
    else m_filling->stop();
}

void RecordInspector::hold(QLayout *layout)
{
    layout->setEnabled(false);
    m_held.push_back(layout);
}

void RecordInspector::added(QWidget *widget)
{
    // A hidden column's widgets are shown along with it later.
    if (!m_column->isVisible()) return;
    // A block made in a slice waits with the others.
    if (!m_held.empty() && widget->parentWidget() == m_column && widget->layout()) hold(widget->layout());
    // At once, while the layouts wait, rather than each on its own later.
    widget->show();
}

void RecordInspector::orderFocus()
{
    // After the pane itself, wherever the rows made since joined the chain.
    orderTabsAsLaidOut(m_column, focusPolicy() == Qt::NoFocus ? nullptr : this);
}

void RecordInspector::addToColumn(QWidget *widget)
{
    auto *layout = static_cast<QVBoxLayout *>(m_column->layout());
    // Inserted before the trailing stretch, which stays last so the blocks sit at the top.
    layout->insertWidget(layout->count() - 1, widget);
    added(widget);
}

void RecordInspector::queueSection(const InspectorSection &data)
{
    // The section's layout, once its step has made it.
    auto layout = std::make_shared<QVBoxLayout *>(nullptr);
    // The section's widget and title are one step, each row another, and the "more" label a last
    // one; the shared pointer lets later steps reach the layout the first step makes, so the steps
    // must run in order.
    m_pending.push_back([this, title = data.title, layout] {
        auto *section = new QWidget(m_column);
        section->setObjectName("section:" + title);
        *layout = new QVBoxLayout(section);
        (*layout)->setContentsMargins(0, 0, 0, 0);
        (*layout)->setSpacing(sectionSpacing);
        auto *label = new QLabel(title, section);
        label->setFont(Style::headline());
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        (*layout)->addWidget(label);
        addToColumn(section);
    });
    for (const InspectorRow &row : data.rows)
        m_pending.push_back([this, row, layout] {
            KeyValueRow *shown = inspectorRow(row.key, row.value, row.monospaced, (*layout)->parentWidget());
            // The trail is taken from the current record when the step runs.
            shown->setTrail(TrailRead::of(*m_record));
            (*layout)->addWidget(shown);
            added(shown);
        });
    if (data.more)
        m_pending.push_back([this, more = data.more, layout] {
            QLabel *label = moreLabel(more, (*layout)->parentWidget());
            (*layout)->addWidget(label);
            added(label);
        });
}

void RecordInspector::rebuild()
{
    if (!m_record) return;
    // Kept so the new column can scroll back to it as its rows come in.
    const int scroll = verticalScrollBar()->value();
    m_pending.clear();
    // A fresh column; every pointer into the old column's blocks is cleared below so no later step
    // touches them.
    m_column = new QWidget;
    m_column->setObjectName("inspectorColumn");
    auto *layout = new QVBoxLayout(m_column);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(blockSpacing);
    layout->addStretch(1);
    m_tokensBlock = nullptr;
    m_tokenLayout = nullptr;
    m_toggle = nullptr;
    m_raw = nullptr;
    m_rows.clear();
    m_synced = 0;

    // Steps are queued in column order: header, command line, sections, tokens, raw dump. Each
    // reads m_record when it runs, and setRecord replaces m_record only just before rebuild clears
    // the queue.
    m_pending.push_back([this] { addToColumn(header(*m_record, m_column)); });
    if (!m_record->execArgs().empty()) {
        // Read now with the rest, before the trail is asked whether it held; a long one is read
        // by its box as it paints, which asks for itself.
        const JoinedText joined = commandLine(*m_record);
        // A longer line leaves shortText empty, and commandLineBlock applies the same size test to
        // give it a LineBox instead.
        const QString shortText = joined.size() <= size_t(KeyValueRow::longValue) ? utf8(joined.toString()) : QString();
        m_pending.push_back([this, shortText] { addToColumn(commandLineBlock(shortText, m_column)); });
    }
    for (const InspectorSection &data : inspectorSections(*m_record)) queueSection(data);
    m_pending.push_back([this] { addToColumn(tokensBlock()); });
    m_pending.push_back([this] { addToColumn(rawBlock(*m_record, m_column)); });
    // One question for everything read above, and for the tokens decoded at once.
    if (const QString lost = TrailRead::refusal(TrailRead::of(*m_record).get(), "Could not show the record");
        !lost.isEmpty()) {
        // Every queued step is dropped and only the note is shown.
        m_pending.clear();
        m_pending.push_back([this, lost] { addToColumn(lostNote(lost, m_column)); });
    }
    // A screenful is made now with no time budget, so the first paint shows content; the rest
    // comes from the timer.
    fill(screenful(), std::chrono::nanoseconds(0));

    // The old column may hold the button whose click brought us here.
    if (QWidget *old = takeWidget()) {
        old->hide();
        // deleteLater lets a click still being handled in the old column finish first.
        old->deleteLater();
    }
    setWidget(m_column);
    // If the new column is still shorter than the old position, scrollBack tries again on each
    // range change.
    m_scrollWanted = scroll;
    scrollBack();
}

void RecordInspector::scrollBack()
{
    if (m_scrollWanted < 0) return;
    // Marks this change as its own, so the valueChanged handler keeps m_scrollWanted.
    const QScopedValueRollback scrolling(m_scrolling, true);
    verticalScrollBar()->setValue(m_scrollWanted);
    // Done once the value is reached, or once no more rows will come to lengthen the range.
    if (verticalScrollBar()->value() == m_scrollWanted || !isFilling()) m_scrollWanted = -1;
}

void RecordInspector::tokensLanded(std::shared_ptr<const Tokens> tokens)
{
    m_tokens = std::move(tokens);
    // Decoded from a trail that did not hold: the record is not shown at all.
    if (!heldUnchanged(TrailRead::of(*m_record).get())) {
        rebuild();
        return;
    }
    // A block still to be made reads the tokens when it is.
    if (!m_tokensBlock) return;
    QWidget *old = m_tokensBlock;
    QWidget *block = tokensBlock();
    // replaceWidget returns the layout item that held the old block, which is deleted here; the
    // widget itself goes just after.
    delete m_column->layout()->replaceWidget(old, block);
    added(block);
    // Only the busy indicator and a title: nothing of it is handling an event now.
    delete old;
    // Makes a screenful of the token rows tokensBlock just queued at the front.
    fill(screenful(), std::chrono::nanoseconds(0));
}

QWidget *RecordInspector::header(const AuditRecord &record, QWidget *parent)
{
    auto *header = new QWidget(parent);
    auto *layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(headerSpacing);

    auto *firstLine = new QHBoxLayout;
    auto *title = new QLabel(text(AuditCatalog::shared().eventLabel(record.event)), header);
    title->setObjectName("eventTitle");
    title->setFont(Style::semibold(Style::title2()));
    title->setWordWrap(true);
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    firstLine->addWidget(title, 1, Qt::AlignBaseline);

    // A return status of 0 counts as success; any other value adds an error line below.
    const bool success = record.returnStatus == 0;
    auto *result = new QHBoxLayout;
    result->setSpacing(resultSpacing);
    result->addWidget(new ResultBadge(success, header));
    auto *resultText = new QLabel(success ? "Success" : "Failed", header);
    resultText->setObjectName("resultText");
    QFont resultFont = Style::callout();
    resultFont.setWeight(QFont::Medium);
    resultText->setFont(resultFont);
    result->addWidget(resultText);
    firstLine->addLayout(result);

    auto *copy = new QToolButton(header);
    copy->setObjectName("copyMenu");
    copy->setAutoRaise(true);
    setSymbol(copy, Symbol::docOnDoc);
    copy->setToolTip("Copy this record");
    copy->setAccessibleName("Copy");
    copy->setPopupMode(QToolButton::InstantPopup);
    // Hides the drop-down arrow of the instant-popup button.
    Style::setStyleSheet(copy, QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    auto *menu = new QMenu(copy);
    // Each copy action holds this shared copy of the record rather than the inspector.
    const std::shared_ptr<const AuditRecord> kept = m_kept;
    menu->addAction(copyAction("Copy Record as Text", kept, recordText, menu, this));
    if (!record.execArgs().empty()) menu->addAction(copyAction("Copy Command Line", kept, commandLineText, menu, this));
    if (!record.paths().empty())
        menu->addAction(copyAction(
            "Copy Paths", kept, [](const AuditRecord &r) { return utf8(JoinedText(r.paths(), "\n").toString()); }, menu,
            this));
    menu->addAction(copyAction("Copy Raw Hex", kept, rawHex, menu, this));
    copy->setMenu(menu);
    firstLine->addWidget(copy);
    layout->addLayout(firstLine);

    auto *identity = new QLabel(inspectorIdentityLine(record), header);
    identity->setObjectName("identityLine");
    Style::setTextStyle(identity, Style::monospaced(Style::caption()), Style::Role::secondaryText);
    identity->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(identity);

    auto *time = new QLabel(Format::pattern(record.time, longTimePattern()), header);
    time->setObjectName("timeLine");
    Style::setTextStyle(time, Style::callout(), Style::Role::secondaryText);
    time->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(time);

    if (!success) {
        auto *error = new QLabel(text(errnoDescription(record.returnStatus)), header);
        error->setObjectName("errorLine");
        Style::setTextStyle(error, Style::callout(), Style::Tone::fixed(Style::red()));
        error->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(error);
    }
    return header;
}

QWidget *RecordInspector::commandLineBlock(const QString &shortText, QWidget *parent)
{
    auto *section = new QWidget(parent);
    auto *sectionLayout = new QVBoxLayout(section);
    sectionLayout->setContentsMargins(0, 0, 0, 0);
    sectionLayout->setSpacing(sectionSpacing);
    auto *title = new QLabel("Command line", section);
    title->setFont(Style::headline());
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    sectionLayout->addWidget(title);
    const JoinedText joined = commandLine(*m_record);
    const QFont font = Style::monospaced(Style::callout());
    QWidget *panel = nullptr;
    // The same size test as rebuild, so shortText is filled exactly when a CodePanel is made.
    if (joined.size() <= size_t(KeyValueRow::longValue)) {
        panel = new CodePanel(shortText, font, true, section);
    } else {
        // Too long to lay out whole: a box that makes the lines in view.
        auto *box = new LineBox(wrappedLines(LongText{joined, m_kept, TrailRead::of(*m_record)}),
                                KeyValueRow::longValueLines, section);
        box->setFont(font);
        panel = box;
    }
    panel->setObjectName("commandLine");
    // The copy action goes in the panel's context menu, which both panel kinds build from their
    // actions.
    panel->addAction(copyAction("Copy Command Line", m_kept, commandLineText, panel, this));
    sectionLayout->addWidget(panel);
    return section;
}

QWidget *RecordInspector::tokensBlock()
{
    // Only the rows kept, up to the row limit, count here; the title gives the full count.
    m_tokenCount = m_tokens ? int(m_tokens->rows.size()) : 0;
    // The old rows belonged to a block being replaced or to the old column.
    m_rows.clear();
    m_synced = 0;
    m_toggle = nullptr;

    auto *block = new QWidget(m_column);
    block->setObjectName("tokens");
    m_tokensBlock = block;
    m_tokenLayout = new QVBoxLayout(block);
    m_tokenLayout->setContentsMargins(0, 0, 0, 0);
    m_tokenLayout->setSpacing(tokenSpacing);

    auto *titleRow = new QHBoxLayout;
    auto *title = new QLabel(m_tokens ? QStringLiteral("Tokens (") + Format::count(int64_t(m_tokens->count)) + u')'
                                      : QStringLiteral("Tokens"),
                             block);
    title->setObjectName("tokensTitle");
    title->setFont(Style::headline());
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    if (!m_tokens) {
        // Decoding on the pool: the busy indicator stands where the rows will.
        auto *busy = new QProgressBar(block);
        busy->setObjectName("decodingTokens");
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setFixedSize(busyWidth, busyHeight);
        titleRow->addWidget(busy);
        m_tokenLayout->addLayout(titleRow);
        return block;
    }
    m_toggle = new QPushButton(block);
    m_toggle->setObjectName("toggleTokens");
    m_toggle->setFlat(true);
    pressOnReturn(m_toggle);
    m_toggle->setFont(Style::semibold(Style::caption()));
    m_toggle->setCursor(Qt::PointingHandCursor);
    Style::keepStyled(m_toggle, "link", [toggle = m_toggle] {
        QPalette link = toggle->palette();
        link.setColor(QPalette::ButtonText, Style::link());
        toggle->setPalette(link);
    });
    connect(m_toggle, &QPushButton::clicked, this, &RecordInspector::toggleAllTokens);
    updateToggle();
    titleRow->addWidget(m_toggle);
    m_tokenLayout->addLayout(titleRow);

    // The rows and what follows them come next, before the rest of the column.
    std::vector<Step> steps;
    for (int i = 0; i < m_tokenCount; ++i) {
        // One step per row; each row is made open or closed from m_expandedTokens as it is built.
        steps.push_back([this, i] {
            auto *row = new TokenRow(
                m_tokens->rows[size_t(i)], m_expandedTokens.contains(i),
                [this, i](bool open) { setTokenExpanded(i, open); }, m_tokensBlock);
            m_tokenLayout->addWidget(row);
            added(row);
            m_rows.push_back(row);
            // Made open or closed as it should be.
            if (m_synced + 1 == m_rows.size()) m_synced = m_rows.size();
        });
    }
    // A "more" label when the decoder counted more tokens than it kept.
    if (m_tokens->count > m_tokens->rows.size())
        steps.push_back([this] {
            QLabel *more = moreLabel(m_tokens->count - m_tokens->rows.size(), m_tokensBlock);
            m_tokenLayout->addWidget(more);
            added(more);
        });
    // A parse error shows after the rows that were decoded before it.
    if (!m_tokens->error.isEmpty()) {
        steps.push_back([this] {
            auto *errorRow = new QHBoxLayout;
            auto *icon = new QLabel(m_tokensBlock);
            setSymbol(icon, Symbol::exclamationMarkTriangle, QFontMetrics(Style::caption()).height(),
                      Style::Tone::fixed(Style::orange()));
            errorRow->addWidget(icon, 0, Qt::AlignTop);
            auto *error = new QLabel(m_tokens->error, m_tokensBlock);
            error->setObjectName("decodeError");
            Style::setTextStyle(error, Style::caption(), Style::Tone::fixed(Style::orange()));
            error->setWordWrap(true);
            error->setTextInteractionFlags(Qt::TextSelectableByMouse);
            errorRow->addWidget(error, 1);
            m_tokenLayout->addLayout(errorRow);
            added(icon);
            added(error);
        });
    }
    // Put at the front, so the rows come right after this block and ahead of the raw dump still
    // queued.
    m_pending.insert(m_pending.begin(), std::make_move_iterator(steps.begin()), std::make_move_iterator(steps.end()));
    return block;
}

QWidget *RecordInspector::rawBlock(const AuditRecord &record, QWidget *parent)
{
    auto *title = new QLabel(QStringLiteral("Raw record (") + Format::count(int64_t(record.raw().size()))
                             + QStringLiteral(" bytes)"));
    title->setObjectName("rawTitle");
    title->setFont(Style::headline());
    QFont hexFont = Style::monospaced(Style::body());
    hexFont.setPointSizeF(hexPointSize);
    // The lines in view are made as they are painted, whatever the record's size.
    auto *dump = new LineBox(hexDumpLines(record.raw(), m_kept, TrailRead::of(record)), hexDumpBoxLines);
    dump->setFont(hexFont);
    dump->setObjectName("hexDump");
    dump->setAccessibleDescription("Hex dump");
    dump->addAction(copyAction("Copy Raw Hex", m_kept, rawHex, dump, this));
    // The expander opens as m_showHex says and reports toggles through setShowHex, so the choice
    // survives rebuilds.
    auto *expander = new Expander(title, dump, m_showHex, parent);
    connect(expander, &Expander::expandedChanged, this, &RecordInspector::setShowHex);
    expander->setObjectName("rawRecord");
    m_raw = expander;
    return expander;
}
