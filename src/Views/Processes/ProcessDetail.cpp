/*
 * Builds the inspector pane for one process and, later, its lineage block. The constructor stacks
 * a header with the name and the wrapped path, an orange warning when Detections reports a
 * suspicious location, a copyable command-line box, a column of key/value facts, an empty lineage
 * layout and two drill-down buttons, then calls finish(). setLineage fills that reserved layout
 * once, with a heading and a LineageLines widget built from the ancestry. LineageLines places its
 * labels by hand on each resize, cutting indents and names to the width, and lineageIndent
 * supplies each line's indent text.
 */
#include "Views/Processes/ProcessDetail.h"

#include "Engine/Analysis/Detections.h"
#include "Engine/BSM/UserResolver.h"
#include "Store/AuditStore.h"
#include "Views/Kit/Formatters.h"
#include "Views/Records/KeyValueRow.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/Elision.h"
#include "Views/Kit/Symbols.h"
#include "Views/Kit/WrappedText.h"
#include "Views/Records/TextBox.h"
#include "Views/Processes/ProcessRows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int padding = 16;
constexpr int partSpacing = 14;
constexpr int headerSpacing = 4;
constexpr int factSpacing = 4;
constexpr int lineageSpacing = 4;
constexpr int warningSpacing = 6;

// Plain text format keeps a name or path containing '<' from being read as rich text; labels are
// selectable unless the caller passes false, as the warning row does.
QLabel *textLabel(const QString &text, const QFont &font, const Style::Tone &color, QWidget *parent,
                  bool selectable = true)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    if (selectable) label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Style::setTextStyle(label, font, color);
    return label;
}

QString dateText(double time)
{
    return Format::dateTime(time, Format::DateStyle::abbreviated, Format::TimeStyle::standard);
}

// Rounds the fractional advance up, so a label sized with it is not narrower than its text;
// LineageLines measures and places with this one function so the two agree.
int advance(const QFont &font, const QString &text)
{
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

// The lineage lines, each an indent, a name and a pid, laid out to the pane's width: a deep
// line's indent stops growing where the names and pids would no longer fit beside it and shows
// "…" where it is cut, and a name too long for what is left is cut at its end. A line cut so
// gives its whole text in its tooltip; every line gives it to assistive technology.
class LineageLines : public QWidget {
public:
    // Fixed vertical policy: the height is the sum of the line heights, and only the width follows
    // the pane.
    explicit LineageLines(QWidget *parent) : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    // The full indent and name texts are kept beside the labels because layOut overwrites the
    // labels' texts with cut versions on every pass and must start again from the full ones.
    struct Line {
        QWidget *line;
        QLabel *indent; // null for the first line
        QLabel *name;
        QLabel *pid;
        QString indentText, nameText;
    };

    void add(const Line &line)
    {
        m_lines.push_back(line);
        updateGeometry();
    }

    // The preferred width is that of the widest line shown uncut: indent with its spacing, the
    // whole name, the spacings and the pid.
    QSize sizeHint() const override
    {
        int widest = 0;
        for (const Line &line : m_lines)
            widest = std::max(widest, indentWidth(line) + advance(line.name->font(), line.nameText) + 2 * lineageSpacing
                                          + line.pid->sizeHint().width());
        return {widest, height(m_lines.size())};
    }

    // The narrowest the widget asks for: the shortest cut indent, the widest pid, the spacings and
    // room for three ellipsis widths of name; the height is the same as in sizeHint.
    QSize minimumSizeHint() const override
    {
        int pids = 0;
        for (const Line &line : m_lines) pids = std::max(pids, line.pid->sizeHint().width());
        return {leastIndent() + pids + 2 * lineageSpacing + 3 * ellipsisWidth(), height(m_lines.size())};
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        layOut();
    }

private:
    // The first line has no indent label, so only the name and pid count there.
    static int lineHeight(const Line &line)
    {
        int height = std::max(line.name->sizeHint().height(), line.pid->sizeHint().height());
        if (line.indent) height = std::max(height, line.indent->sizeHint().height());
        return height;
    }

    // Sums the first `lines` line heights with lineageSpacing between them and none before the
    // first; three lines of 15 px give 15 + 19 + 19 = 53, the same steps layOut advances y by.
    int height(size_t lines) const
    {
        int total = 0;
        for (size_t i = 0; i < lines; ++i) total += lineHeight(m_lines[i]) + (i ? lineageSpacing : 0);
        return total;
    }

    // Width of the full indent plus the spacing after it; zero for the first line.
    static int indentWidth(const Line &line)
    {
        return line.indent ? advance(line.indent->font(), line.indentText) + lineageSpacing : 0;
    }

    // Measured in the monospaced callout font, the font setLineage gives the names.
    int ellipsisWidth() const { return advance(Style::monospaced(Style::callout()), QString(QChar(0x2026))); }

    // "…└ ": the least a cut indent shows.
    int leastIndent() const
    {
        return advance(Style::monospaced(Style::caption()), QString::fromUtf8("\u2026\u2514 ")) + lineageSpacing;
    }

    void layOut()
    {
        // One limit for every indent, so that the cut lines stand in one column: what is left
        // beside the widest name and pid, or half the width where a name takes more.
        int names = 0, pids = 0;
        for (const Line &line : m_lines) {
            names = std::max(names, advance(line.name->font(), line.nameText));
            pids = std::max(pids, line.pid->sizeHint().width());
        }
        // With a width of 400, pids of 50 and names of 120 the limit is 400 - 8 - 50 - 120 = 222;
        // with names of 300 the name share is capped at 200, giving 142; the limit never drops
        // below leastIndent.
        const int limit = std::max(leastIndent(), width() - 2 * lineageSpacing - pids - std::min(names, width() / 2));
        int y = 0;
        for (const Line &line : m_lines) {
            const int height = lineHeight(line);
            // Each line widget spans the full width; the labels are placed in its coordinates, so
            // their y is relative to the line.
            line.line->setGeometry(0, y, width(), height);
            y += height + lineageSpacing;
            const auto place = [&](QLabel *label, int x, int labelWidth) {
                const int labelHeight = label->sizeHint().height();
                // Labels are centred vertically in the line; the width is clamped at zero because
                // nameRoom goes negative when the pane is narrower than the minimum hint.
                label->setGeometry(x, (height - labelHeight) / 2, std::max(0, labelWidth), labelHeight);
            };
            bool cut = false;
            int x = 0;
            if (line.indent) {
                QString indent = line.indentText;
                // The indent is cut from the left so the "└ " beside the name stays and the deep
                // part becomes "…"; the target is the limit minus the spacing indentWidth
                // includes.
                if (indentWidth(line) > limit) {
                    indent = elidedText(QFontMetricsF(line.indent->font()), indent, Qt::ElideLeft,
                                        limit - lineageSpacing);
                    cut = true;
                }
                line.indent->setText(indent);
                place(line.indent, x, advance(line.indent->font(), indent));
                // x follows the text actually shown, not the full indent, so the name starts right
                // after the cut indent.
                x += advance(line.indent->font(), indent) + lineageSpacing;
            }
            const int pidWidth = line.pid->sizeHint().width();
            // What is left for the name after the indent, the spacing before the pid and the pid
            // itself.
            const int nameRoom = width() - x - lineageSpacing - pidWidth;
            QString name = line.nameText;
            if (advance(line.name->font(), name) > nameRoom) {
                name = elidedText(QFontMetricsF(line.name->font()), name, Qt::ElideRight, nameRoom);
                cut = true;
            }
            line.name->setText(name);
            place(line.name, x, advance(line.name->font(), name));
            x += advance(line.name->font(), name) + lineageSpacing;
            place(line.pid, x, pidWidth);
            // Set or cleared on every pass, so a line that fits again after a widening loses its
            // tooltip; the text is the accessible name setLineage builds from the full indent,
            // name and pid.
            line.line->setToolTip(cut ? line.line->accessibleName() : QString());
        }
    }

    std::vector<Line> m_lines;
};

} // namespace

// Position 0 gives an empty string; position 2 gives four blanks followed by "└ ", six characters
// in all.
QString lineageIndent(int position)
{
    QString indent(2 * position, u' ');
    if (position > 0) indent += QString::fromUtf8("\u2514 ");
    return indent;
}

// m_process is a member copy of the node, and the button handlers capture their own copies of it.
ProcessDetail::ProcessDetail(AuditStore &store, const ProcessNode &process, QWidget *parent)
    : DetailPane("processDetail", padding, partSpacing, parent), m_process(process)
{
    setAccessibleName(QStringLiteral("Process details"));
    QWidget *content = this->content();
    QVBoxLayout *column = this->column();

    const QString name = ProcessRows::fileName(process);
    auto *header = new QVBoxLayout;
    header->setSpacing(headerSpacing);
    // Both wrap, inside a word where it alone is wider than the pane: a name or a path without
    // blanks never widens the pane.
    auto *title = new WrappedText(name, content);
    Style::setTextStyle(title, Style::semibold(Style::title2()));
    title->setObjectName("processName");
    header->addWidget(title);
    auto *path = new WrappedText(QString::fromUtf8(process.image), content);
    Style::setTextStyle(path, Style::monospaced(Style::caption()), Style::Role::secondaryText);
    header->addWidget(path);
    column->addLayout(header);

    // The warning row is built only when Detections returns a reason, and its text is "Runs from "
    // followed by that reason.
    if (const std::optional<std::string> reason = Detections::suspiciousLocation(process.image)) {
        auto *warning = new QWidget(content);
        warning->setObjectName("suspiciousLocation");
        auto *row = new QHBoxLayout(warning);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(warningSpacing);
        auto *icon = new QLabel(warning);
        // The icon is sized to one line of body text so it matches the label beside it.
        setSymbol(icon, Symbol::exclamationMarkTriangleFill, QFontMetrics(Style::body()).height(),
                  Style::Tone::fixed(Style::orange()));
        row->addWidget(icon);
        row->addWidget(textLabel(QStringLiteral("Runs from ") + QString::fromStdString(*reason), Style::body(),
                                 Style::Tone::fixed(Style::orange()), warning, false),
                       1);
        column->addWidget(warning);
    }

    // The node's own copy keeps the texts the box reads alive.
    const auto kept = std::make_shared<const ProcessNode>(process);
    m_commandLine = new TextBox(LongText{kept->commandLineText(), kept, kept->trail()},
                                QStringLiteral("Copy Command Line"), content);
    m_commandLine->setObjectName("commandLineBox");
    column->addWidget(m_commandLine);

    UserResolver &users = UserResolver::shared();
    auto *facts = new QVBoxLayout;
    facts->setSpacing(factSpacing);
    const auto fact = [&](const char *key, const QString &value, bool monospaced = false) {
        facts->addWidget(new KeyValueRow(QString::fromUtf8(key), value, monospaced, content));
    };
    fact("PID", QString::number(process.pid));
    // Absent values read as words rather than blanks: no parent PID is "unknown", no end is "not
    // observed", and the exit status row appears only when one was recorded.
    fact("Parent PID", process.ppid ? QString::number(*process.ppid) : QStringLiteral("unknown"));
    fact("Audit user", QString::fromStdString(users.describe(process.auid)));
    fact("Effective user", QString::fromStdString(users.describe(process.euid)));
    fact("Started", dateText(process.start));
    fact("Ended", process.end ? dateText(*process.end) : QStringLiteral("not observed"));
    if (process.exitStatus) fact("Exit status", QString::number(*process.exitStatus));
    const auto signingID = process.signingID(), teamID = process.teamID();
    fact("Signing ID", signingID ? QString::fromUtf8(*signingID) : QStringLiteral("not recorded"), true);
    // A team ID that is absent or empty shows an em dash, whereas a missing signing ID reads "not
    // recorded".
    fact("Team ID", teamID && !teamID->empty() ? QString::fromUtf8(*teamID) : QString::fromUtf8("\u2014"), true);
    fact("Other events", Format::count(process.eventCount));
    column->addLayout(facts);

    m_lineage = new QVBoxLayout;
    m_lineage->setContentsMargins(0, 0, 0, 0);
    m_lineage->setSpacing(partSpacing);
    column->addLayout(m_lineage);

    auto *actions = new QHBoxLayout;
    m_showEvents = new QPushButton(QStringLiteral("Show Events"), content);
    m_showEvents->setObjectName("showEvents");
    // Both switch to the Events screen, which replaces the one holding this pane: they hold the
    // store and their own copies, not the pane.
    AuditStore *target = &store;
    connect(m_showEvents, &QPushButton::clicked, this,
            [target, process = m_process] { target->showProcessEvents(process); });
    actions->addWidget(m_showEvents);
    m_execRecord = new QPushButton(QStringLiteral("Exec Record"), content);
    m_execRecord->setObjectName("execRecord");
    // The record id and the label are computed now and captured by value, so the handler needs
    // nothing from the pane when clicked.
    connect(m_execRecord, &QPushButton::clicked, this,
            [target, id = m_process.id, label = ProcessRows::execRecordLabel(m_process)] {
                target->showRecords({id}, label);
            });
    actions->addWidget(m_execRecord);
    actions->addStretch(1);
    column->addLayout(actions);
    finish();
}

void ProcessDetail::setLineage(const std::vector<ProcessNode> &lineage)
{
    // Returns unchanged for fewer than two entries, where no ancestor is known, and once names
    // already exist, so a second call never adds a second lineage block.
    if (lineage.size() < 2 || !m_lineageNames.isEmpty()) return;
    QWidget *content = this->content();
    auto *heading = new QLabel(QStringLiteral("Lineage"), content);
    heading->setObjectName("lineageHeading");
    Style::setTextStyle(heading, Style::headline());
    m_lineage->addWidget(heading);
    auto *lines = new LineageLines(content);
    const QFont indentFont = Style::monospaced(Style::caption());
    const QFont nameFont = Style::monospaced(Style::callout());
    for (size_t i = 0; i < lineage.size(); ++i) {
        const ProcessNode &entry = lineage[i];
        auto *line = new QWidget(lines);
        line->setObjectName("lineageLine");
        // Line i is indented by its position; the first line gets no indent label, though its
        // empty indent still enters the accessible name.
        const QString indent = lineageIndent(int(i));
        const QString name = ProcessRows::fileName(entry);
        const QString pid = QStringLiteral("(%1)").arg(entry.pid);
        line->setAccessibleName(indent + name + u' ' + pid);
        QLabel *indentLabel = i > 0 ? textLabel(indent, indentFont, Style::Role::tertiaryText, line) : nullptr;
        // The inspected process's own line is found by id and drawn in bold.
        QLabel *entryName = textLabel(name,
                                      entry.id == m_process.id ? Style::withWeight(nameFont, QFont::Bold) : nameFont,
                                      {}, line);
        entryName->setObjectName("lineageName");
        // The full indent is stored on the name label because layOut may replace the indent
        // label's text with a cut one.
        entryName->setProperty("indent", indent);
        entryName->setAccessibleName(name);
        m_lineageNames.append(entryName);
        QLabel *pidLabel = textLabel(pid, indentFont, Style::Role::secondaryText, line);
        // The uncut indent and name go in with the labels; LineageLines cuts copies of them at
        // layout time.
        lines->add({line, indentLabel, entryName, pidLabel, indent, name});
    }
    m_lineage->addWidget(lines);
}
