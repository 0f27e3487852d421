/*
 * Tests SetupView against probes the test finishes by hand. FakeProbes gives the view a new
 * promise-backed future each time it probes, and finish() supplies the AuditSystemStatus, so each
 * test decides when results arrive and in what order. The view probes when shown and on Refresh,
 * shows a checking row until a result arrives, then shows a verdict, five check rows, and the
 * current policy, a note about an unreadable policy, or neither. Further tests cover stale and
 * late results, the profile picker's generated text, tab order and focus after Refresh, the chosen
 * profile's contrast in both palettes, and the exact text each code block copies.
 */
#include "Views/Setup/SetupView.h"

#include "Views/Kit/CodeBlock.h"
#include "Views/Setup/SetupCommands.h"

#include "Views/Kit/FocusRing.h"
#include "Views/Kit/Style.h"
#include "support/DarkPalette.h"
#include "support/QtTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QTest>
#include <QClipboard>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPromise>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Probes that finish only when the test says so.
class FakeProbes {
public:
    SetupView::Probe probe()
    {
        // Each call of the returned probe starts a new promise, keeps it, and returns its future.
        // A promise's index is therefore the order in which the view started the probes.
        return [this] {
            // The promise is held through a shared pointer so it outlives the lambda call and
            // stays in the vector until the test finishes it.
            auto promise = std::make_shared<QPromise<AuditSystemStatus>>();
            promise->start();
            m_promises.push_back(promise);
            return promise->future();
        };
    }
    // Counts the probes the view has started so far, not the ones that have finished.
    size_t started() const { return m_promises.size(); }
    QFuture<AuditSystemStatus> future(size_t index) const { return m_promises.at(index)->future(); }
    // Adds the result before finishing, so watchers see a finished future that already carries its
    // status. at() throws on an index that no probe has reached.
    void finish(size_t index, const AuditSystemStatus &status)
    {
        m_promises.at(index)->addResult(status);
        m_promises.at(index)->finish();
    }

private:
    std::vector<std::shared_ptr<QPromise<AuditSystemStatus>>> m_promises;
};

// The policy is readable exactly when contents are given, and an empty QString still counts as
// readable. Every status has a trail directory, no audit pipe and all four tools, so the pipe row
// fails in every case below.
AuditSystemStatus status(bool controlFile, std::optional<QString> contents, std::optional<bool> disabled, bool loaded)
{
    AuditSystemStatus s;
    s.controlFileExists = controlFile;
    s.controlFileReadable = contents.has_value();
    s.controlContents = std::move(contents);
    s.auditdDisabledInLaunchd = disabled;
    s.auditdLoaded = loaded;
    s.trailDirectoryExists = true;
    s.auditPipeExists = false;
    s.toolsPresent = {{"audit", true}, {"auditd", true}, {"praudit", true}, {"auditreduce", true}};
    return s;
}

QString labelText(const QWidget &view, const char *name)
{
    const auto *label = view.findChild<QLabel *>(QString::fromUtf8(name));
    return label ? label->text() : QStringLiteral("<none>");
}

QAbstractButton *button(const QWidget &view, const QString &text)
{
    // Returns the first button with that exact text, or null. Tests use the null to assert that a
    // button is absent.
    for (auto *b : view.findChildren<QAbstractButton *>())
        if (b->text() == text) return b;
    return nullptr;
}

bool showsChecking(const QWidget &view)
{
    // Matches the checking label's exact text, including its single ellipsis character.
    for (auto *label : view.findChildren<QLabel *>())
        if (label->text() == QStringLiteral("Checking audit configuration…")) return true;
    return false;
}

QStringList symbols(const QWidget &view, const char *name)
{
    QStringList out;
    // Returns the symbols in the order findChildren lists the labels, which is what the per-row
    // expectations rely on.
    for (auto *label : view.findChildren<QLabel *>(QString::fromUtf8(name)))
        out << label->property("symbol").toString();
    return out;
}

// Waits until a finished probe's result has been handed to whoever watches it: a watcher set up
// now is told after every earlier one.
bool delivered(const QFuture<AuditSystemStatus> &future)
{
    // The watcher is local: it connects first and then sets the future, so the wait stops only
    // once the finished signal has reached it. The result is false if the wait times out.
    QFutureWatcher<AuditSystemStatus> watcher;
    bool finished = false;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, [&] { finished = true; });
    watcher.setFuture(future);
    return waitUntil([&] { return finished; });
}

CodeBlock *codeBlock(const QWidget &view, const char *name)
{
    return view.findChild<CodeBlock *>(QString::fromUtf8(name));
}

TEST(SetupView, ShowsOnlyTheCheckingRowUntilTheFirstProbeReturns)
{
    FakeProbes probes;
    SetupView view({}, nullptr, probes.probe());
    // Constructing the view must not start a probe. Only showing it does.
    EXPECT_EQ(probes.started(), 0u) << "the probe runs when the screen is shown";
    view.show();
    ASSERT_EQ(probes.started(), 1u);
    EXPECT_TRUE(showsChecking(view));
    EXPECT_NE(view.findChild<QProgressBar *>(QStringLiteral("checkingIndicator")), nullptr);
    EXPECT_EQ(button(view, QStringLiteral("Refresh")), nullptr);
    EXPECT_EQ(view.findChild<QLabel *>(QStringLiteral("verdictTitle")), nullptr);
    EXPECT_TRUE(view.findChildren<QLabel *>(QStringLiteral("checkTitle")).isEmpty());

    // A readable, enabled and loaded configuration, expected to produce the "active" verdict.
    probes.finish(0, status(true, QStringLiteral("dir:/var/audit"), false, true));
    ASSERT_TRUE(waitUntil([&] { return view.status().has_value(); }));
    EXPECT_FALSE(showsChecking(view));
    EXPECT_EQ(view.findChild<QProgressBar *>(QStringLiteral("checkingIndicator")), nullptr);
    EXPECT_EQ(labelText(view, "verdictTitle"), QStringLiteral("Auditing is active"));
    EXPECT_NE(button(view, QStringLiteral("Refresh")), nullptr);
    QStringList titles;
    for (auto *label : view.findChildren<QLabel *>(QStringLiteral("checkTitle"))) titles << label->text();
    // All five check rows appear in this fixed order once a status arrives.
    EXPECT_EQ(titles, (QStringList{"audit_control present", "auditd loaded in launchd", "Trail directory",
                                   "Audit pipe device", "Command-line tools"}));

    // Shown again (the window back from the tray): a new probe, with the last status still up.
    view.hide();
    view.show();
    EXPECT_EQ(probes.started(), 2u);
    EXPECT_FALSE(showsChecking(view));
}

TEST(SetupView, StatusCardFollowsTheProbedStatus)
{
    struct Case {
        const char *name;
        AuditSystemStatus status;
        const char *title;
        const char *shield;
        QStringList checks; // per row
        const char *policy; // "code", "note" or "none"
    };
    const QString ok = QStringLiteral("checkmark.circle.fill"), bad = QStringLiteral("xmark.circle.fill");
    // A traced example from the first case: no control file makes rows 1 and 4 (the pipe) fail,
    // while loaded, trail directory and tools pass, and the missing file shows no policy. In the
    // fourth case the file exists but is unreadable, which gives the note. In the fifth case the
    // readable empty text still gives a code block, and an unloaded daemon fails row 2 with "not
    // running".
    const Case cases[] = {
        {"not configured, daemon loaded",
         status(false, std::nullopt, std::nullopt, true),
         "Auditing is not configured",
         "exclamationmark.shield.fill",
         {bad, ok, ok, bad, ok},
         "none"},
        {"configured and running",
         status(true, QStringLiteral("flags:lo\n"), false, true),
         "Auditing is active",
         "checkmark.shield.fill",
         {ok, ok, ok, bad, ok},
         "code"},
        {"disabled and loaded",
         status(true, QStringLiteral("x"), true, true),
         "auditd is disabled",
         "exclamationmark.shield.fill",
         {ok, ok, ok, bad, ok},
         "code"},
        {"unreadable policy, daemon loaded",
         status(true, std::nullopt, std::nullopt, true),
         "Auditing is active",
         "checkmark.shield.fill",
         {ok, ok, ok, bad, ok},
         "note"},
        {"readable but empty policy, not running",
         status(true, QString(), std::nullopt, false),
         "auditd is not running",
         "exclamationmark.shield.fill",
         {ok, bad, ok, bad, ok},
         "code"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeProbes probes;
        SetupView view({}, nullptr, probes.probe());
        view.show();
        probes.finish(0, c.status);
        ASSERT_TRUE(waitUntil([&] { return view.status().has_value(); }));
        EXPECT_EQ(labelText(view, "verdictTitle"), QString::fromUtf8(c.title));
        const QLabel *shield = nullptr;
        // The last label whose symbol contains "shield" wins, and the expectation below requires
        // that label to carry the case's shield.
        for (auto *label : view.findChildren<QLabel *>())
            if (label->property("symbol").toString().contains(QStringLiteral("shield"))) shield = label;
        ASSERT_NE(shield, nullptr);
        EXPECT_EQ(shield->property("symbol").toString(), QString::fromUtf8(c.shield));
        EXPECT_EQ(symbols(view, "checkIcon"), c.checks);

        const std::string policy = c.policy;
        const CodeBlock *current = codeBlock(view, "currentPolicy");
        // The current-policy block and its heading are present exactly when the policy could be
        // read.
        EXPECT_EQ(current != nullptr, policy == "code");
        EXPECT_EQ(view.findChild<QLabel *>(QStringLiteral("currentPolicyHeading")) != nullptr, policy == "code");
        if (current) {
            // A readable policy is copied into the block verbatim, including the trailing newline
            // in the second case.
            EXPECT_EQ(current->text(), *c.status.controlContents);
        }
        const auto *note = view.findChild<QLabel *>(QStringLiteral("unreadableNote"));
        EXPECT_EQ(note != nullptr, policy == "note");
        if (note) {
            // The command shows in code style without its backticks.
            EXPECT_TRUE(note->text().contains(QStringLiteral("<code>sudo cat /etc/security/audit_control</code>")));
            EXPECT_FALSE(note->text().contains(QLatin1Char('`')));
        }
    }
}

TEST(SetupView, DisabledDaemonSaysSoInItsCheckRow)
{
    FakeProbes probes;
    SetupView view({}, nullptr, probes.probe());
    view.show();
    // disabled = true makes the daemon's row read "disabled via launchctl" instead of a location.
    // The tools detail lists them in alphabetical order, not in the order status() filled them in.
    probes.finish(0, status(true, std::nullopt, true, true));
    ASSERT_TRUE(waitUntil([&] { return view.status().has_value(); }));
    QStringList details;
    for (auto *label : view.findChildren<QLabel *>(QStringLiteral("checkDetail"))) details << label->text();
    EXPECT_EQ(details, (QStringList{"/etc/security/audit_control", "disabled via launchctl", "/var/audit",
                                    "/dev/auditpipe (live monitor)", "audit, auditd, auditreduce, praudit"}));
}

TEST(SetupView, RefreshClearsToCheckingAndOnlyTheNewestProbeIsShown)
{
    FakeProbes probes;
    SetupView view({}, nullptr, probes.probe());
    view.show();
    probes.finish(0, status(false, std::nullopt, std::nullopt, false));
    ASSERT_TRUE(waitUntil([&] { return view.status().has_value(); }));

    // Refresh drops the status at once and shows the checking row again while probe index 1 runs.
    button(view, QStringLiteral("Refresh"))->click();
    EXPECT_FALSE(view.status().has_value());
    EXPECT_TRUE(showsChecking(view));
    ASSERT_EQ(probes.started(), 2u);
    // A second refresh while the first one's probe still runs: that probe's late result is stale.
    view.refresh();
    ASSERT_EQ(probes.started(), 3u);
    probes.finish(2, status(true, std::nullopt, false, true));
    ASSERT_TRUE(waitUntil([&] { return view.status().has_value(); }));
    probes.finish(1, status(false, std::nullopt, std::nullopt, false));
    ASSERT_TRUE(delivered(probes.future(1)));
    EXPECT_EQ(labelText(view, "verdictTitle"), QStringLiteral("Auditing is active"));
    EXPECT_TRUE(view.status()->controlFileExists);
}

TEST(SetupView, ADestroyedViewDropsALateResult)
{
    FakeProbes probes;
    // Held by unique_ptr so the view can be destroyed while its probe is still running.
    auto view = std::make_unique<SetupView>(ViewContext{}, nullptr, probes.probe());
    view->show();
    ASSERT_TRUE(probes.future(0).isRunning());
    view.reset(); // without waiting for the probe
    // Handed to the dead view, the result would be a use after free (the sanitizer build) or a
    // continuation without its context (Qt's assertion).
    probes.finish(0, status(true, std::nullopt, false, true));
    ASSERT_TRUE(delivered(probes.future(0)));
    // Flushes any queued continuation. Reaching the end without a crash or an assertion is the
    // pass.
    QCoreApplication::processEvents();
}

TEST(SetupView, ProfilePickerChangesBlurbAndGeneratedText)
{
    FakeProbes probes;
    SetupView view({}, nullptr, probes.probe());
    view.show();
    // The view starts on the investigation profile, and the profile's button shows as checked.
    EXPECT_EQ(view.profile(), SetupProfile::investigation);
    EXPECT_EQ(codeBlock(view, "auditControl")->text(), auditControl(SetupProfile::investigation));
    EXPECT_TRUE(button(view, QStringLiteral("Investigation"))->isChecked());

    button(view, QStringLiteral("Minimal"))->click();
    EXPECT_EQ(view.profile(), SetupProfile::minimal);
    EXPECT_TRUE(button(view, QStringLiteral("Minimal"))->isChecked());
    EXPECT_FALSE(button(view, QStringLiteral("Investigation"))->isChecked());
    EXPECT_EQ(labelText(view, "profileBlurb"),
              QStringLiteral("Logins, authentication and administrative actions only. Very low volume."));
    CodeBlock *code = codeBlock(view, "auditControl");
    ASSERT_NE(code, nullptr);
    // Switching profile must leave exactly one block with this name, not an old one beside a new
    // one.
    EXPECT_EQ(view.findChildren<CodeBlock *>(QStringLiteral("auditControl")).size(), 1);
    EXPECT_EQ(code->text(), auditControl(SetupProfile::minimal));
    code->findChild<QPushButton *>(QStringLiteral("copyButton"))->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), auditControl(SetupProfile::minimal));
    // The exact byte length catches stray whitespace that the text comparison against the same
    // generator would miss.
    EXPECT_EQ(QGuiApplication::clipboard()->text().toUtf8().size(), 366);

    button(view, QStringLiteral("Verbose"))->click();
    EXPECT_EQ(codeBlock(view, "auditControl")->text(), auditControl(SetupProfile::verbose));
}

// Tab reads the status card first, Refresh and then the current policy's block, though both are
// made after the cards below them. Refresh pressed with the keyboard goes with the old content, and
// the focus comes back to the new one once the status returns. In a window with a control before
// the screen, as the toolbar is.
TEST(SetupView, TabReadsTheStatusFirstAndRefreshKeepsTheFocus)
{
    FakeProbes probes;
    QWidget window;
    // A button placed before the view in the same window stands in for the toolbar that precedes
    // the screen.
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QPushButton(QStringLiteral("Before")));
    auto *view = new SetupView({}, &window, probes.probe());
    layout->addWidget(view);
    window.resize(900, 1200);
    window.show();
    // The window is activated so key clicks go to the focus widget.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // A widget put in a shown layout shows from the event loop: a key read before that would
    // pass by the status, which no key a user presses can do.
    const auto statusShown = [&] {
        QAbstractButton *refresh = button(*view, QStringLiteral("Refresh"));
        return view->status().has_value() && refresh && refresh->isVisible();
    };
    probes.finish(0, status(true, QStringLiteral("dir:/var/audit"), false, true));
    ASSERT_TRUE(waitUntil(statusShown));

    QAbstractButton *refresh = button(*view, QStringLiteral("Refresh"));
    ASSERT_NE(refresh, nullptr);
    // TabFocusReason makes this count as keyboard focus, just as a user tabbing onto Refresh
    // would.
    refresh->setFocus(Qt::TabFocusReason);
    CodeBlock *policy = codeBlock(*view, "currentPolicy");
    const auto tab = [](Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); };
    // One Tab from Refresh must enter the current-policy block. The loop then tabs through the
    // block's stops, up to 4 of them, and expects the Minimal profile button as the next stop
    // after it.
    tab(Qt::Key_Tab);
    EXPECT_TRUE(policy->isAncestorOf(QApplication::focusWidget()));
    for (int i = 0; i < 4 && policy->isAncestorOf(QApplication::focusWidget()); ++i) tab(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), button(*view, QStringLiteral("Minimal")));

    // Back-tabs up to 4 times and must land on Refresh again.
    for (int i = 0; i < 4 && QApplication::focusWidget() != refresh; ++i) tab(Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), refresh);
    // Pressing Space activates Refresh from the keyboard. That starts probe index 1, and the
    // checking row replaces the old content.
    QTest::keyClick(refresh, Qt::Key_Space);
    ASSERT_EQ(probes.started(), 2u);
    EXPECT_TRUE(showsChecking(*view));
    probes.finish(1, status(true, QStringLiteral("dir:/var/audit"), false, true));
    ASSERT_TRUE(waitUntil(statusShown));
    // Refresh is looked up again by text, since the status card is rebuilt, and the focus must be
    // on the new button.
    EXPECT_EQ(QApplication::focusWidget(), button(*view, QStringLiteral("Refresh")));
}

// The chosen profile's button reads as chosen: its face stands out 3:1 from the other buttons'
// faces. The focus on a button that is not chosen shows as the window's ring alone: its face stays
// as it is. In a light and a dark palette, and after a switch between them under the open view.
TEST(SetupView, TheChosenProfileStandsOutAndFocusLeavesAFaceAlone)
{
    // The starting palette is kept so it can be restored and used as the light case.
    const QPalette light = QApplication::palette();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(dark ? darkPalette() : light);
        FakeProbes probes;
        SetupView view({}, nullptr, probes.probe());
        FocusRing::watch(&view);
        view.resize(900, 700);
        view.show();
        QApplication::setActiveWindow(&view);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        // A face where no text is: beside the title, off the edge the focus ring lies on.
        const auto face = [&](const QString &title) {
            QAbstractButton *b = button(view, title);
            const QImage image = view.grab(QRect(b->mapTo(&view, QPoint(0, 0)), b->size())).toImage();
            return image.pixelColor(6, image.height() / 2);
        };
        // The Investigation button's face must reach a contrast of at least 3.0 against each
        // unchosen button's face.
        const auto standsOut = [&] {
            for (const char *other : {"Minimal", "Verbose"})
                EXPECT_GE(Style::contrast(face("Investigation"), face(QString::fromLatin1(other))), 3.0) << other;
        };
        standsOut();
        // Focused, "Minimal" looks as "Verbose", which is neither chosen nor focused.
        QAbstractButton *minimal = button(view, QStringLiteral("Minimal"));
        // Tabs up to 40 times until keyboard focus reaches Minimal, starting from the view when
        // nothing has focus yet.
        for (int i = 0; i < 40 && QApplication::focusWidget() != minimal; ++i)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &view, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), minimal);
        // The keyboard-focus-change attribute confirms the focus came from the keyboard.
        ASSERT_TRUE(view.testAttribute(Qt::WA_KeyboardFocusChange));
        // Comparing colour names prints readable hex values when the check fails.
        EXPECT_EQ(face("Minimal").name().toStdString(), face("Verbose").name().toStdString()) << "focused";

        // Switches the palette while the view is open, to check that the faces follow the new
        // palette too.
        QApplication::setPalette(dark ? light : darkPalette());
        QCoreApplication::processEvents();
        SCOPED_TRACE("switched");
        standsOut();
    }
    // Restores the starting palette so later tests do not run under the dark one.
    QApplication::setPalette(light);
}

TEST(SetupView, CommandBlocksCopyTheirScriptsExactly)
{
    struct Case {
        const char *block;
        int bytes;
        int lines;
    };
    // With no trailing newline, the number of pieces the split yields equals the number of lines.
    const Case cases[] = {{"enableScript", 585, 12}, {"trailCommands", 442, 6}};
    FakeProbes probes;
    SetupView view({}, nullptr, probes.probe());
    view.show();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.block);
        CodeBlock *code = codeBlock(view, c.block);
        ASSERT_NE(code, nullptr);
        code->findChild<QPushButton *>(QStringLiteral("copyButton"))->click();
        const QString copied = QGuiApplication::clipboard()->text();
        EXPECT_EQ(copied.toUtf8().size(), c.bytes);
        EXPECT_EQ(copied.split(QLatin1Char('\n')).size(), c.lines);
        EXPECT_FALSE(copied.endsWith(QLatin1Char('\n')));
    }
    const QStringList script = QString::fromUtf8(enableAuditingScript).split(QLatin1Char('\n'));
    EXPECT_EQ(script[3], QString());
    EXPECT_EQ(script[7], QString());
    for (int line : {9, 10, 11}) EXPECT_TRUE(script[line].contains(QStringLiteral("          #"))) << line;
    const QStringList commands = QString::fromUtf8(trailCommands).split(QLatin1Char('\n'));
    // The number of spaces expected before each line's '#', with -1 for lines that have none. For
    // example, the first line's command must end with a non-space character followed by exactly 11
    // spaces before its '#'.
    const int spaces[] = {11, 3, 6, -1, -1, 17};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i + 1);
        const qsizetype hash = commands[i].indexOf(QLatin1Char('#'));
        if (spaces[i] < 0) {
            EXPECT_EQ(hash, -1);
            continue;
        }
        ASSERT_GT(hash, spaces[i]);
        EXPECT_EQ(commands[i].mid(hash - spaces[i] - 1, spaces[i] + 1),
                  commands[i].mid(hash - spaces[i] - 1, 1) + QString(spaces[i], QLatin1Char(' ')));
        EXPECT_NE(commands[i][hash - spaces[i] - 1], QLatin1Char(' '));
    }
}

TEST(SetupView, InlineCodeInFixedNotesLosesItsBackticks)
{
    FakeProbes probes;
    SetupView view({}, nullptr, probes.probe());
    view.show();
    bool found = false;
    for (auto *label : view.findChildren<QLabel *>()) {
        // Only the note containing "rotate by size" is checked. found fails the test if no such
        // label exists.
        if (!label->text().contains(QStringLiteral("rotate by size"))) continue;
        found = true;
        for (const char *code : {"filesz", "audit -n", ".not_terminated", ".crash_recovery"})
            EXPECT_TRUE(label->text().contains(QStringLiteral("<code>%1</code>").arg(QString::fromUtf8(code)))) << code;
        EXPECT_FALSE(label->text().contains(QLatin1Char('`')));
    }
    EXPECT_TRUE(found);
}

} // namespace
