/*
 * Builds the setup screen as one scrolling column of cards: the audit system's status, a
 * recommended audit_control for a chosen profile, commands to enable auditing, the flag syntax,
 * trail commands and short notes. The status comes from the Probe handed to the constructor. Each
 * appearance and each Refresh starts a probe, a counter lets only the newest result through, and
 * setStatus rebuilds the status card's content and emits statusChanged. The profile picker is an
 * exclusive button group whose ids are Profile values; a click goes through setProfile to
 * fillProfileCard, which swaps the policy code block.
 */
#include "Views/Setup/SetupView.h"

#include "Platform/Background.h"
#include "Views/Kit/Card.h"
#include "Views/Kit/CodeBlock.h"
#include "Views/Kit/InlineMarkdown.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"
#include "Views/Kit/TabOrder.h"
#include "Views/Setup/SetupCommands.h"
#include "Views/Setup/SetupStatus.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <utility>

namespace {

// Layout metrics in pixels: margins, gaps between cards, grid rows and columns, and icon sizes.
constexpr int screenMargin = 20;
constexpr int sectionSpacing = 18;
constexpr int statusSpacing = 12;
constexpr int headerSpacing = 14;
constexpr int verdictSpacing = 6;
constexpr int verdictIconSize = 40;
constexpr int checkColumnSpacing = 20;
constexpr int checkRowSpacing = 6;
constexpr int policyHeadingSpace = 6;
// Caps the picker row, so the Expanding profile buttons share at most this width.
constexpr int pickerMaxWidth = 360;
constexpr int flagColumnSpacing = 14;
constexpr int flagRowSpacing = 6;
constexpr int bulletSpacing = 8;
constexpr int bulletColumnSpacing = 8;

// Between a profile button's edge and its chosen fill: room for the focus ring, which lies just
// inside the edge on the button's own face.
constexpr double chosenInset = 3;

// The chosen profile's fill and the colour of its title: the accent, moved toward the text colour
// until the fill stands out 3:1 from the other buttons' faces and the title reads on it at 4.5:1;
// in the selection's text colour where it can, else black or white. The style's own pressed face
// differs from the others by about 1.2:1.
std::pair<QColor, QColor> chosenColours(const QPalette &palette)
{
    const QColor button = palette.color(QPalette::Button);
    // The style shades a raised face from its button colour, lighter toward the top (a dark one by
    // up to half as much again).
    const QColor faces[] = {button, button.lighter(150), button.darker(105)};
    const QColor accent = Style::accent(), toward = Style::primaryText();
    // Mixes the accent and the text colour linearly, channel by channel. At 0 the result is the
    // accent and at 100 the text colour; at 40 each channel is 60% accent and 40% text.
    const auto mixed = [&](int percent) {
        const double t = percent / 100.0;
        return QColor::fromRgbF(float(accent.redF() * (1 - t) + toward.redF() * t),
                                float(accent.greenF() * (1 - t) + toward.greenF() * t),
                                float(accent.blueF() * (1 - t) + toward.blueF() * t));
    };
    // A fill counts only if it clears graphicContrast by a margin of 0.1 against each of the three
    // face shades, not just against the plain button colour.
    const auto standsOut = [&](const QColor &fill) {
        return std::all_of(std::begin(faces), std::end(faces), [&](const QColor &face) {
            return Style::contrast(fill, face) >= Style::graphicContrast + 0.1;
        });
    };
    const QColor selectedText = palette.color(QPalette::HighlightedText);
    // First pass, in steps of 5 from 0 to 100: the least mixed fill that stands out and lets the
    // selection's text colour meet textContrast wins, so as much accent as possible is kept.
    for (int percent = 0; percent <= 100; percent += 5)
        if (const QColor fill = mixed(percent);
            standsOut(fill) && Style::contrast(selectedText, fill) >= Style::textContrast)
            return {fill, selectedText};
    // Second pass: the least mixed fill that stands out wins, titled in black or white, whichever
    // contrasts more with it.
    for (int percent = 0; percent <= 100; percent += 5)
        if (const QColor fill = mixed(percent); standsOut(fill)) {
            const QColor black(Qt::black), white(Qt::white);
            return {fill, Style::contrast(black, fill) > Style::contrast(white, fill) ? black : white};
        }
    // When no mix stands out, the fill is the text colour itself and the title takes the button
    // colour.
    return {toward, palette.color(QPalette::Button)};
}

// A profile's button: the chosen one filled as above; the focus shows as the window's ring alone,
// where the style would also tint the face and look chosen.
class ProfileButton : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        // With the focus state cleared, the style draws no tinted face; the ring is left to the
        // window.
        option.state &= ~QStyle::State_HasFocus;
        // An unchecked button is the style's own raised face, title included.
        if (!isChecked()) {
            painter.drawComplexControl(QStyle::CC_ToolButton, option);
            return;
        }
        // The checked button is drawn as a raised, unpressed face with no text, so the fill and
        // title painted next sit on a plain face rather than on the style's pressed one.
        option.state &= ~(QStyle::State_On | QStyle::State_Sunken);
        option.text.clear();
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
        // Computed on every paint, so a palette change shows up at the next paint.
        const auto [fill, title] = chosenColours(palette());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        // The fill lies chosenInset inside each edge with corners of radius 2, leaving room for
        // the focus ring around it.
        painter.drawRoundedRect(QRectF(rect()).adjusted(chosenInset, chosenInset, -chosenInset, -chosenInset), 2, 2);
        painter.setPen(title);
        // The title is centred across the whole button, not just the inset fill.
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

const char *const checkingText = "Checking audit configuration…";
const char *const unreadableNote =
    "audit_control is only readable by root; view it with `sudo cat /etc/security/audit_control`.";
const char *const policyNote =
    "`argv` records full command lines for every exec — essential for investigations. Add `arge` to also capture "
    "environment variables (can contain secrets). `ahlt` halts the system if auditing fails; avoid it on laptops.";
const char *const enableNote = "Run these in Terminal. Quillmarsh doesn't change system configuration itself.";

// Six flag rows, each a flag and its meaning, laid out by buildFlagCard.
const std::array<std::pair<const char *, const char *>, 6> flagRows = {{
    {"lo", "Audit successes and failures of the class"},
    {"+lo", "Successes only"},
    {"-fw", "Failures only (e.g. denied writes)"},
    {"^fr", "Exclude the class (also ^+ and ^-)"},
    {"naflags", "Classes for events not attributable to a user (e.g. before login)"},
    {"audit_user", "Per-user overrides in /etc/security/audit_user (always:never masks)"},
}};

// Five notes, each shown as a bullet in the Good to know card; backquoted spans become code
// through inlineMarkdown.
const std::array<const char *, 5> notes = {
    "Apple deprecated OpenBSM in macOS 11 in favour of the Endpoint Security framework, and recent releases ship "
    "with auditd switched off. The kernel still honours audit_control when it is present.",
    "Trails are binary, big-endian, and rotate by size (`filesz`) and on `audit -n`. Files are named start.end; an "
    "active or crashed trail ends in `.not_terminated` or `.crash_recovery`.",
    "/var/audit is readable only by root. Use Open ▸ Load System Trails, which copies the trails to a private "
    "temporary folder after you authenticate.",
    "Subjects carry an audit user (auid) set at login that survives sudo/su — ideal for attributing root actions to "
    "a person.",
    "Trails are evidence. For forensic work, copy them (preserving timestamps) and hash them before analysis.",
};

// The fixed strings here are UTF-8 literals, and some hold non-ASCII characters.
QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

void makeSecondary(QWidget *widget, const QFont &font = Style::body())
{
    // Gives the widget the given font, body by default, in the secondary text role.
    Style::setTextStyle(widget, font, Style::Role::secondaryText);
}

QLabel *plainLabel(const QString &content, QWidget *parent = nullptr)
{
    auto *label = new QLabel(parent);
    // Plain text, so a title or detail containing markup characters shows exactly as written.
    label->setTextFormat(Qt::PlainText);
    label->setText(content);
    return label;
}

// A fixed text with inline code spans.
QLabel *markdownLabel(const char *content)
{
    // Made without a parent; the layout it is added to reparents it.
    auto *label = new QLabel;
    label->setTextFormat(Qt::RichText);
    // inlineMarkdown turns the fixed text's inline code spans into rich text.
    label->setText(inlineMarkdown(text(content)));
    label->setWordWrap(true);
    return label;
}

QLabel *symbolLabel(const char *symbol, const Style::Tone &colour, int size)
{
    auto *label = new QLabel;
    // A square of the given side, so icons line up in their column whatever the symbol's shape.
    setSymbol(label, text(symbol), size, colour);
    label->setFixedSize(size, size);
    return label;
}

QFrame *divider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // Sets the separator colour as the line's WindowText, the colour a plain HLine is drawn in,
    // through a callback registered with Style::keepStyled under the name rule.
    Style::keepStyled(line, "rule", [line] {
        QPalette palette = line->palette();
        palette.setColor(QPalette::WindowText, Style::separator());
        line->setPalette(palette);
    });
    return line;
}

// One line of the flag-syntax grid.
void row(QGridLayout *grid, const char *flag, const char *meaning)
{
    // The new row goes below the rows the grid already has.
    const int at = grid->rowCount();
    auto *flagLabel = plainLabel(text(flag));
    // Flags use semibold monospaced callout type; meanings use secondary body type.
    flagLabel->setFont(Style::semibold(Style::monospaced(Style::callout())));
    auto *meaningLabel = plainLabel(text(meaning));
    makeSecondary(meaningLabel);
    grid->addWidget(flagLabel, at, 0, Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(meaningLabel, at, 1, Qt::AlignLeft | Qt::AlignTop);
}

// One line of "Good to know".
QWidget *bullet(const char *content)
{
    auto *line = new QWidget;
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(bulletColumnSpacing);
    auto *dot = plainLabel(QStringLiteral("•"));
    makeSecondary(dot);
    // Top-aligned so the dot stays beside the first line when the note wraps; the note itself
    // takes the stretch.
    layout->addWidget(dot, 0, Qt::AlignTop);
    layout->addWidget(markdownLabel(content), 1);
    return line;
}

// Returns the card and passes its content layout back through the reference.
Card *card(const char *title, const char *symbol, QVBoxLayout *&content)
{
    auto *frame = new Card(text(title), text(symbol));
    content = frame->contentLayout();
    return frame;
}

} // namespace

QFuture<AuditSystemStatus> SetupView::systemProbe()
{
    // Wraps AuditSystemStatus::probe as a Probe the constructor can take.
    return AuditSystemStatus::probe();
}

SetupView::SetupView(const ViewContext &context, QWidget *parent, Probe probe)
    : ScreenWidget(context, parent), m_probe(std::move(probe))
{
    // The cards stack in this order from top to bottom; the stretch keeps them at the top when the
    // column is shorter than the area.
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(screenMargin, screenMargin, screenMargin, screenMargin);
    layout->setSpacing(sectionSpacing);
    layout->addWidget(buildStatusCard());
    layout->addWidget(buildProfileCard());
    layout->addWidget(buildEnableCard());
    layout->addWidget(buildFlagCard());
    layout->addWidget(buildCommandCard());
    layout->addWidget(buildNotesCard());
    layout->addStretch(1);

    auto *scroll = new QScrollArea;
    scroll->setWidget(column);
    // A resizable widget with no horizontal scroll bar holds the column to the area's width.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab goes to the controls, and the area scrolls to the one with the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    // Runs last because it reads and reorders the tab stops of every card, so all the cards must
    // exist by then.
    fillStatusCard();
}

// Each time the screen is shown, also when the window comes back with it.
void SetupView::appeared()
{
    // The constructor starts no probe; the first one starts here.
    startProbe();
}

void SetupView::refresh()
{
    // Clearing the status first shows the checking indicator while the new probe runs, and emits
    // statusChanged for that state.
    setStatus(std::nullopt);
    startProbe();
}

// The result of a view destroyed before its probe returns is dropped; the view does not wait.
// Of overlapping probes only the newest is shown: an older one finishing last would otherwise
// put a stale result back after a refresh.
void SetupView::startProbe()
{
    // Each probe takes the next number, so the counter always holds the newest probe's number.
    const quint64 number = ++m_probesStarted;
    Background::whenDone(m_probe(), this, [this, number](QFuture<AuditSystemStatus> probed) {
        // Suppose probes 1 and 2 overlap and 1 finishes last: its number 1 no longer equals the
        // counter 2, so it is dropped. A future with no result leaves the shown status as it is.
        if (number != m_probesStarted || probed.resultCount() == 0) return;
        setStatus(probed.result());
    });
}

void SetupView::setStatus(std::optional<AuditSystemStatus> status)
{
    m_status = std::move(status);
    // The whole status content is rebuilt from the new status before listeners are told.
    fillStatusCard();
    emit statusChanged();
}

QWidget *SetupView::buildStatusCard()
{
    auto *frame = new Card;
    // Kept so that fillStatusCard can put fresh content into the card each time.
    m_statusLayout = frame->contentLayout();
    frame->setObjectName(QStringLiteral("statusCard"));
    return frame;
}

void SetupView::fillStatusCard()
{
    // Refresh is pressed inside the old content, so it goes once that press is over.
    if (m_statusContent) {
        m_statusContent->hide();
        // Taken out of the layout at once, so the new content takes its place now instead of
        // sitting beside it.
        m_statusContent->setParent(nullptr);
        m_statusContent->deleteLater();
    }
    m_statusContent = new QWidget;
    m_statusLayout->addWidget(m_statusContent);
    // Entering the screen, or a Refresh that went with the old content, left the focus on the
    // first control there was: Refresh is the first, once a status brings it.
    const std::vector<QWidget *> stops = stopsAsLaidOut(this);
    // Finds the first enabled, visible control before this rebuild: the old content's Refresh, or
    // the first control of a lower card while the status is being checked.
    const auto first = std::find_if(stops.begin(), stops.end(), [this](const QWidget *stop) {
        return stop->isEnabled() && stop->isVisibleTo(this);
    });
    QWidget *const firstFocus = first == stops.end() ? nullptr : *first;

    if (!m_status) {
        auto *checking = new QHBoxLayout(m_statusContent);
        checking->setContentsMargins(0, 0, 0, 0);
        auto *spinner = new QProgressBar;
        spinner->setObjectName(QStringLiteral("checkingIndicator"));
        // A range of 0 to 0 turns the bar into an indeterminate busy indicator.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(48, 8);
        checking->addWidget(spinner, 0, Qt::AlignVCenter);
        checking->addWidget(plainLabel(text(checkingText)), 0, Qt::AlignVCenter);
        checking->addStretch(1);
        // The checking state has no Refresh button, so the tab order and the focus are left as
        // they are.
        return;
    }

    const AuditSystemStatus &status = *m_status;
    // setupVerdict supplies the header's ok flag, title and message from the status.
    const SetupVerdict verdict = setupVerdict(status);
    auto *column = new QVBoxLayout(m_statusContent);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(statusSpacing);

    auto *header = new QHBoxLayout;
    header->setSpacing(headerSpacing);
    // A green checkmark shield when the verdict is ok, an orange exclamation shield otherwise.
    header->addWidget(verdict.ok ? symbolLabel(Symbol::checkmarkShieldFill, Style::Tone::fixed(Style::green()),
                                               verdictIconSize)
                                 : symbolLabel(Symbol::exclamationMarkShieldFill, Style::Tone::fixed(Style::orange()),
                                               verdictIconSize),
                      0, Qt::AlignTop);
    auto *words = new QVBoxLayout;
    words->setSpacing(verdictSpacing);
    auto *title = plainLabel(verdict.title);
    title->setObjectName(QStringLiteral("verdictTitle"));
    title->setFont(Style::semibold(Style::title2()));
    auto *message = plainLabel(verdict.message);
    message->setObjectName(QStringLiteral("verdictMessage"));
    message->setWordWrap(true);
    makeSecondary(message);
    words->addWidget(title);
    words->addWidget(message);
    header->addLayout(words, 1);
    auto *refreshButton = new QPushButton(tr("Refresh"));
    setSymbol(refreshButton, Symbol::arrowClockwise);
    // Refresh clears the status and probes again. The click finishes inside this content, which is
    // why fillStatusCard deletes it later rather than at once.
    connect(refreshButton, &QPushButton::clicked, this, &SetupView::refresh);
    header->addWidget(refreshButton, 0, Qt::AlignTop);
    column->addLayout(header);

    column->addWidget(divider());

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(checkColumnSpacing);
    grid->setVerticalSpacing(checkRowSpacing);
    const QFont detailFont = Style::monospaced(Style::callout());
    // Check icons are one body line high, to match the text beside them.
    const int checkIconSize = QFontMetrics(Style::body()).height();
    int at = 0;
    // One grid row per check: icon, title and monospaced detail; at counts the rows.
    for (const SetupCheck &check : setupChecks(status)) {
        auto *icon = check.ok
                         ? symbolLabel(Symbol::checkmarkCircleFill, Style::Tone::fixed(Style::green()), checkIconSize)
                         : symbolLabel(Symbol::xmarkCircleFill, Style::Tone::fixed(Style::red()), checkIconSize);
        icon->setObjectName(QStringLiteral("checkIcon"));
        // The result is also given to assistive tools as Passed or Failed, not only by colour and
        // shape.
        icon->setAccessibleName(check.ok ? QStringLiteral("Passed") : QStringLiteral("Failed"));
        auto *checkTitle = plainLabel(check.title);
        checkTitle->setObjectName(QStringLiteral("checkTitle"));
        auto *detail = plainLabel(check.detail);
        detail->setObjectName(QStringLiteral("checkDetail"));
        makeSecondary(detail, detailFont);
        grid->addWidget(icon, at, 0, Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(checkTitle, at, 1, Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(detail, at, 2, Qt::AlignLeft | Qt::AlignVCenter);
        ++at;
    }
    // Stretch on an empty fourth column keeps the three columns in use at their natural widths on
    // the left.
    grid->setColumnStretch(3, 1);
    column->addLayout(grid);

    // Shows the file's contents when they were read. If the file exists but was not read, the note
    // on reading it as root appears instead; if the file does not exist, neither appears.
    if (status.controlContents) {
        auto *heading = plainLabel(tr("Current audit_control"));
        heading->setObjectName(QStringLiteral("currentPolicyHeading"));
        heading->setFont(Style::headline());
        heading->setContentsMargins(0, policyHeadingSpace, 0, 0);
        column->addWidget(heading);
        auto *code = new CodeBlock(*status.controlContents);
        code->setObjectName(QStringLiteral("currentPolicy"));
        column->addWidget(code);
    } else if (status.controlFileExists) {
        auto *note = markdownLabel(unreadableNote);
        note->setObjectName(QStringLiteral("unreadableNote"));
        makeSecondary(note, Style::callout());
        column->addWidget(note);
    }
    // The status is made after the cards below it, yet Tab reads it first.
    orderTabsAsLaidOut(this);
    // The focus moves to the new Refresh only if it is still on the control that was first before
    // the rebuild, so focus the user placed elsewhere stays there.
    if (firstFocus && window()->focusWidget() == firstFocus) refreshButton->setFocus(Qt::OtherFocusReason);
}

QWidget *SetupView::buildProfileCard()
{
    // m_profileLayout receives the card's content layout, into which fillProfileCard later
    // inserts.
    QWidget *frame = card("Recommended audit_control", Symbol::docBadgeGearShape, m_profileLayout);

    auto *picker = new QWidget;
    picker->setObjectName(QStringLiteral("profilePicker"));
    picker->setMaximumWidth(pickerMaxWidth);
    auto *pickerLayout = new QHBoxLayout(picker);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->setSpacing(0);
    pickerLayout->addWidget(plainLabel(tr("Profile")));
    pickerLayout->addSpacing(8);
    // Exclusive, so checking one profile unchecks the others; each button's id is its Profile's
    // value.
    m_profileGroup = new QButtonGroup(this);
    m_profileGroup->setExclusive(true);
    for (const SetupProfileInfo &info : setupProfiles) {
        auto *segment = new ProfileButton;
        segment->setText(text(info.rawValue));
        segment->setCheckable(true);
        segment->setChecked(info.profile == m_profile);
        // Expanding buttons share the picker's width, which is capped at pickerMaxWidth.
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_profileGroup->addButton(segment, int(info.profile));
        pickerLayout->addWidget(segment);
    }
    // The id maps straight back to the Profile it was added with.
    connect(m_profileGroup, &QButtonGroup::idClicked, this, [this](int id) { setProfile(Profile(id)); });
    m_profileLayout->addWidget(picker);

    m_blurb = new QLabel;
    m_blurb->setObjectName(QStringLiteral("profileBlurb"));
    m_blurb->setTextFormat(Qt::PlainText);
    m_blurb->setWordWrap(true);
    makeSecondary(m_blurb);
    m_profileLayout->addWidget(m_blurb);

    auto *note = markdownLabel(policyNote);
    note->setObjectName(QStringLiteral("policyNote"));
    makeSecondary(note, Style::callout());
    m_profileLayout->addWidget(note);

    // Fills the blurb and the first code block for the profile set when the card is built.
    fillProfileCard();
    return frame;
}

void SetupView::fillProfileCard()
{
    m_blurb->setText(text(profileInfo(m_profile).blurb));
    // Checks the matching segment, so a setProfile call that did not come from a click still shows
    // in the picker.
    if (QAbstractButton *segment = m_profileGroup->button(int(m_profile))) segment->setChecked(true);
    // Removes the previous policy block before a new one is made for the current profile.
    delete m_profileCode;
    auto *code = new CodeBlock(auditControl());
    code->setObjectName(QStringLiteral("auditControl"));
    m_profileCode = code;
    // Between the blurb and the policy note.
    m_profileLayout->insertWidget(m_profileLayout->indexOf(m_blurb) + 1, code);
}

void SetupView::setProfile(Profile profile)
{
    // Choosing the current profile again rebuilds nothing.
    if (profile == m_profile) return;
    m_profile = profile;
    fillProfileCard();
}

QWidget *SetupView::buildEnableCard()
{
    QVBoxLayout *content = nullptr;
    QWidget *frame = card("Enable auditing", Symbol::terminal, content);
    auto *note = markdownLabel(enableNote);
    makeSecondary(note);
    content->addWidget(note);
    auto *code = new CodeBlock(text(enableAuditingScript));
    code->setObjectName(QStringLiteral("enableScript"));
    content->addWidget(code);
    return frame;
}

QWidget *SetupView::buildFlagCard()
{
    QVBoxLayout *content = nullptr;
    QWidget *frame = card("Flag syntax", Symbol::questionMarkCircle, content);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(flagColumnSpacing);
    grid->setVerticalSpacing(flagRowSpacing);
    // Six rows from flagRows, each appended below the last.
    for (const auto &[flag, meaning] : flagRows) row(grid, flag, meaning);
    // Only columns 0 and 1 hold labels; stretch on column 2 keeps them at their natural widths.
    grid->setColumnStretch(2, 1);
    content->addLayout(grid);
    return frame;
}

QWidget *SetupView::buildCommandCard()
{
    QVBoxLayout *content = nullptr;
    QWidget *frame = card("Working with trails on the command line", Symbol::chevronLeftForwardSlashChevronRight,
                          content);
    auto *code = new CodeBlock(text(trailCommands));
    code->setObjectName(QStringLiteral("trailCommands"));
    content->addWidget(code);
    return frame;
}

QWidget *SetupView::buildNotesCard()
{
    QVBoxLayout *content = nullptr;
    QWidget *frame = card("Good to know", Symbol::lightbulb, content);
    auto *column = new QVBoxLayout;
    column->setSpacing(bulletSpacing);
    // One bullet per note, spaced bulletSpacing apart.
    for (const char *note : notes) column->addWidget(bullet(note));
    content->addLayout(column);
    return frame;
}
