/*
 * Builds a read-only detail pane for a single monitor alert, stacking rows in the DetailPane's
 * column. Depending on the alert's kind, the rows start with a kind label or a severity badge,
 * followed by the title, summary, explanation, facts, optional ATT&CK link and optional evidence.
 * The alert is copied into m_alert so that the copy actions, which run after construction, read
 * their text from the copy. Summary and evidence texts go through textBox, which picks a wrapping
 * text edit for ordinary lengths and a line-by-line LineBox for very long ones.
 */
#include "Views/Monitor/AlertDetail.h"

#include "Views/Kit/LinkLabel.h"
#include "Views/Records/AttackLink.h"
#include "Views/Kit/Clipboard.h"
#include "Views/Kit/Formatters.h"
#include "Views/Records/KeyValueRow.h"
#include "Views/Records/LineBox.h"
#include "Views/Records/SeverityBadge.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"
#include "Views/Actions.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int columnSpacing = 14;
constexpr int padding = 16;
constexpr int boxPadding = 8;
// Width of the right-aligned key label in the hand-built ATT&CK row.
constexpr int keyColumnWidth = 118;

// Selectable text on the rounded quaternary box of the summary and the evidence. Wraps anywhere
// when a word is wider than the column (command lines, paths), so nothing runs off the pane.
class BoxedText : public QTextEdit {
public:
    BoxedText(const QString &text, const QFont &font, QWidget *parent) : QTextEdit(parent)
    {
        setReadOnly(true);
        setFont(font);
        setPlainText(text);
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The document margin supplies the inner padding, since the widget has no frame.
        document()->setDocumentMargin(boxPadding);
        Style::setStyleSheet(this, [] {
            // The box fill is the quaternary text colour at half opacity, expressed as rgba for
            // the style sheet.
            const QColor fill = Style::withOpacity(Style::quaternaryText(), 0.5);
            return QStringLiteral("QTextEdit { background: rgba(%1, %2, %3, %4); border-radius: 6px; }")
                .arg(fill.red())
                .arg(fill.green())
                .arg(fill.blue())
                .arg(fill.alpha());
        });
        fitHeight();
    }

    // The height reported is the one fitHeight fixed, so layouts keep the fitted height; the width
    // values are only nominal.
    QSize sizeHint() const override { return {200, height()}; }
    QSize minimumSizeHint() const override { return {60, height()}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QTextEdit::resizeEvent(event);
        fitHeight();
    }

private:
    void fitHeight()
    {
        // The document is laid out at the viewport width (at least 60) so its height matches the
        // wrapped text. For example, 340 px of laid-out text inside a frame 1 px wide gives 342.
        document()->setTextWidth(std::max(60, viewport()->width()));
        const int height = int(std::ceil(document()->size().height())) + 2 * frameWidth();
        // Guarded so a resize that leaves the wrapped height unchanged does not fix it again.
        if (height != this->height()) setFixedHeight(height);
    }
};

// A box for a text of the alert (which the detail keeps): a text edit, or for a text too long to
// lay out whole (the text of a record of megabytes) a LineBox made line by line.
QWidget *textBox(const std::string &text, const QFont &font, QWidget *parent)
{
    // The length is measured in bytes of the std::string. Up to longValue bytes the text is laid
    // out whole in a BoxedText.
    if (qsizetype(text.size()) <= KeyValueRow::longValue)
        return new BoxedText(QString::fromStdString(text), font, parent);
    // Longer texts are wrapped into lines for a LineBox, so the whole text is never laid out as
    // one document.
    auto *box = new LineBox(wrappedLines(LongText{JoinedText(std::string_view(text)), nullptr}),
                            KeyValueRow::longValueLines, parent);
    box->setFont(font);
    return box;
}

QString dateText(double time)
{
    return Format::dateTime(time, Format::DateStyle::abbreviated, Format::TimeStyle::standard);
}

} // namespace

QString evidenceTitle(size_t count)
{
    return QStringLiteral("Evidence (") + Format::count(int64_t(count)) + QStringLiteral(" record")
           + (count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(")");
}

// An empty vector yields an empty string.
QString evidenceText(const std::vector<std::string> &evidence)
{
    QStringList entries;
    for (const std::string &entry : evidence) entries << QString::fromStdString(entry);
    return entries.join(QStringLiteral("\n\n"));
}

AlertDetail::AlertDetail(const MonitorAlert &alert, QWidget *parent)
    : DetailPane("alertDetail", padding, columnSpacing, parent), m_alert(alert)
{
    setAccessibleName(QStringLiteral("Alert details"));
    QWidget *content = this->content();
    QVBoxLayout *column = this->column();

    // Monitor alerts carry no severity badge; they show the bolt symbol with a "Monitor event"
    // label instead.
    if (alert.kind == MonitorAlert::Kind::monitor) {
        auto *kind = new QWidget(content);
        auto *row = new QHBoxLayout(kind);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        auto *icon = new QLabel(kind);
        // The symbol is sized to the body font's line height so it lines up with the label beside
        // it.
        setSymbol(icon, Symbol::boltHorizontalCircle, QFontMetrics(Style::body()).height(), Style::Role::secondaryText);
        row->addWidget(icon);
        auto *text = new QLabel(QStringLiteral("Monitor event"), kind);
        text->setObjectName(QStringLiteral("kindLabel"));
        Style::setTextStyle(text, Style::body(), Style::Role::secondaryText);
        row->addWidget(text);
        row->addStretch(1);
        column->addWidget(kind);
    } else {
        auto *badgeRow = new QHBoxLayout;
        badgeRow->addWidget(new SeverityBadge(alert.severity(), false, content));
        badgeRow->addStretch(1);
        column->addLayout(badgeRow);
    }

    m_title = new QLabel(QString::fromStdString(alert.rule), content);
    // Plain text, so characters in a rule name that look like markup are shown literally.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Style::setTextStyle(m_title, Style::semibold(Style::title2()));
    column->addWidget(m_title);

    m_summary = textBox(m_alert.summary, Style::monospaced(Style::callout()), content);
    // Replaces the box's own context menu. Copy Summary copies the full summary from m_alert, even
    // when the box shows it as a LineBox.
    m_summary->setContextMenuPolicy(Qt::CustomContextMenu);
    m_copySummary = new QAction(QStringLiteral("Copy Summary"), this);
    connect(m_copySummary, &QAction::triggered, this,
            [this] { copyToClipboard(QString::fromStdString(m_alert.summary)); });
    // A popup, not a nested event loop: the detail may be replaced while the menu is open.
    connect(m_summary, &QWidget::customContextMenuRequested, this, [this](const QPoint &position) {
        // Parented to the detail and deleted on close, so each popup's menu is freed afterwards
        // and cannot outlive the pane.
        auto *menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addAction(m_copySummary);
        menu->popup(m_summary->mapToGlobal(position));
    });
    column->addWidget(m_summary);

    auto *explanation = new QLabel(QString::fromStdString(alert.explanation), content);
    explanation->setTextFormat(Qt::PlainText);
    explanation->setWordWrap(true);
    explanation->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Style::setTextStyle(explanation, Style::body(), Style::Role::secondaryText);
    column->addWidget(explanation);

    auto *facts = new QVBoxLayout;
    facts->setSpacing(4);
    facts->addWidget(new KeyValueRow(QStringLiteral("Event time"), dateText(alert.eventTime), false, content));
    facts->addWidget(new KeyValueRow(QStringLiteral("Alerted"), dateText(alert.raisedAt), false, content));
    facts->addWidget(new KeyValueRow(QStringLiteral("User"), QString::fromStdString(alert.user), false, content));
    facts->addWidget(new KeyValueRow(QStringLiteral("Tactic"), QString::fromStdString(alert.category), false, content));
    // The technique row is built by hand rather than as a KeyValueRow, because its value is a
    // link.
    if (alert.technique) {
        const QString technique = QString::fromStdString(*alert.technique);
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        auto *key = new QLabel(QStringLiteral("ATT&CK"), content);
        key->setTextFormat(Qt::PlainText);
        Style::setTextStyle(key, Style::callout(), Style::Role::secondaryText);
        key->setFixedWidth(keyColumnWidth);
        key->setAlignment(Qt::AlignRight | Qt::AlignTop);
        row->addWidget(key, 0, Qt::AlignBaseline);
        auto *link = new LinkLabel(content);
        m_technique = link;
        m_technique->setObjectName(QStringLiteral("techniqueLink"));
        m_technique->setFont(Style::monospaced(Style::callout()));
        connect(m_technique, &QLabel::linkActivated, m_technique,
                [label = m_technique](const QString &href) { Actions::openWebLink(QUrl(href), label); });
        link->setLink(attackTechniqueURL(technique), technique);
        row->addWidget(m_technique, 1, Qt::AlignBaseline);
        facts->addLayout(row);
    }
    column->addLayout(facts);

    // Without evidence, neither the header nor the Copy button is created, so their accessors
    // return null.
    if (!alert.evidence.empty()) {
        auto *header = new QHBoxLayout;
        m_evidenceHeader = new QLabel(evidenceTitle(alert.evidence.size()), content);
        Style::setTextStyle(m_evidenceHeader, Style::headline());
        header->addWidget(m_evidenceHeader);
        header->addStretch(1);
        m_copyEvidence = new QPushButton(QStringLiteral("Copy"), content);
        m_copyEvidence->setFlat(true);
        // Lets Return press the flat Copy button when it has focus, like a click.
        pressOnReturn(m_copyEvidence);
        m_copyEvidence->setCursor(Qt::PointingHandCursor);
        m_copyEvidence->setFont(Style::semibold(Style::caption()));
        Style::setStyleSheet(m_copyEvidence, [] {
            return QStringLiteral("QPushButton { color: %1; border: none; padding: 0; }").arg(Style::link().name());
        });
        connect(m_copyEvidence, &QPushButton::clicked, this,
                [this] { copyToClipboard(evidenceText(m_alert.evidence)); });
        header->addWidget(m_copyEvidence);
        column->addLayout(header);
        // Size 11 against a body of 13.
        QFont evidenceFont = Style::monospaced(Style::body());
        // Scales any body size by the same 11/13 ratio, so a 13 pt body gives 11 pt.
        evidenceFont.setPointSizeF(evidenceFont.pointSizeF() * 11.0 / 13.0);
        // Each evidence entry gets its own box, in the order stored in the alert.
        for (const std::string &entry : m_alert.evidence) column->addWidget(textBox(entry, evidenceFont, content));
    }
    finish();
}
