#include "Views/Records/RecordInspector.h"

#include "Engine/Analysis/RecordFormatter.h"
#include "Engine/BSM/BSMErrno.h"
#include "Engine/Parser/BSMParser.h"
#include "Engine/BSM/UserResolver.h"
#include "Views/Kit/Expander.h"
#include "Views/Kit/FocusRing.h"
#include "Views/Records/KeyValueRow.h"
#include "Views/Records/LineBox.h"
#include "Views/Kit/Style.h"
#include "Views/Records/TokenRow.h"
#include "support/DarkPalette.h"
#include "support/FocusRingProbe.h"
#include "support/LoadedStore.h"
#include "support/MenuClick.h"
#include "support/QtTestSupport.h"
#include "support/RecordValue.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QThreadPool>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <map>

#include <gtest/gtest.h>

using TestRecords::RecordValue;

// Readable failures for rows compared in lists.
std::ostream &operator<<(std::ostream &out, const InspectorRow &row)
{
    return out << row.key.toStdString() << " = " << row.value.toStdString() << (row.monospaced ? " (mono)" : "");
}

namespace {

constexpr uint16_t execve = 23;
constexpr uint16_t openRead = 72;
constexpr uint32_t ansel = 70701, bruno = 70702;

class RecordInspectorTest : public ::testing::Test {
protected:
    void focusRingBesideItsScrollBar();
    static void SetUpTestSuite()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        UserResolver::shared().seed(ansel, "ansel");
        UserResolver::shared().seed(bruno, "bruno");
    }

    static QStringList sectionTitles(const AuditRecord &record)
    {
        QStringList titles;
        for (const InspectorSection &section : inspectorSections(record)) titles << section.title;
        return titles;
    }

    static QStringList menuTitles(const RecordInspector &inspector)
    {
        QStringList titles;
        for (QAction *a : inspector.widget()->findChild<QToolButton *>("copyMenu")->menu()->actions())
            titles << a->text();
        return titles;
    }

    static QString labelText(const RecordInspector &inspector, const char *name)
    {
        const auto *label = inspector.widget()->findChild<QLabel *>(name);
        return label ? label->text() : QString("<none>");
    }

    static QPushButton *toggle(const RecordInspector &inspector)
    {
        return inspector.widget()->findChild<QPushButton *>("toggleTokens");
    }

    static int tokenRows(const RecordInspector &inspector)
    {
        return int(inspector.widget()->findChildren<TokenRow *>().size());
    }
};

TEST_F(RecordInspectorTest, SectionsShowEveryFieldTheRecordHas)
{
    RecordContent content = RecordContent::of(RecordValue(openRead, 1)
                                                  .target(812, bruno)
                                                  .path("/a")
                                                  .path("/b")
                                                  .socket("10.0.0.1:443")
                                                  .text("hello")
                                                  .arg("", 255)
                                                  .arg("flags", 0x10));
    SubjectInfo subject;
    subject.auid = ansel;
    subject.euid = 0;
    subject.egid = 70020;
    subject.ruid = unsetID;
    subject.rgid = unsetID;
    subject.pid = 4000000000u;
    subject.sid = 100001;
    subject.terminalPort = 22;
    subject.terminalAddress = TerminalAddress::fromText("10.1.2.3").value();
    content.subject = subject;
    content.fileMode = 0100644;
    content.fileOwner = ansel;
    content.identity = SigningIdentity{1, "com.example.tool", "", "c9b8d3"};
    AuditRecord record = content.record();

    const std::vector<InspectorSection> sections = inspectorSections(record);
    ASSERT_EQ(sectionTitles(record),
              (QStringList{"Subject", "Target process", "Objects", "Code signing identity", "Arguments & text"}));
    const QString dot = QString::fromUtf8(" \u00B7 port ");
    const std::vector<std::vector<InspectorRow>> rows = {
        {{"Audit user", "ansel (70701)"},
         {"Effective", QString::fromStdString(UserResolver::shared().describe(0)) + " / 70020"},
         {"Real", QString::fromStdString(UserResolver::shared().describe(unsetID) + " / "
                                         + UserResolver::shared().describeGroup(unsetID))},
         {"PID", "4000000000"},
         {"Process", "unknown (no exec seen for this pid)", true},
         {"Session", "100001"},
         {"Terminal", "10.1.2.3" + dot + "22", true}},
        {{"PID", "812"}, {"User", "bruno (70702)"}, {"Audit user", "bruno (70702)"}},
        {{"Path", "/a", true},
         {"Path", "/b", true},
         {"Socket", "10.0.0.1:443", true},
         {"File mode", "100644", true},
         {"File owner", "ansel (70701)"}},
        {{"Signer", QString::fromStdString(record.identity()->signerDescription())},
         {"Signing ID", "com.example.tool", true},
         {"Team ID", "", true},
         {"CDHash", "c9b8d3", true}},
        {{"Text", "hello"}, {"arg1 ", "0xff (255)", true}, {"arg2 flags", "0x10 (16)", true}},
    };
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(sections[i].rows, rows[i]) << sections[i].title.toStdString();
    EXPECT_EQ(UserResolver::shared().describe(unsetID), "unset (-1)");

    // An owner alone makes no "Objects"; nothing at all makes no section.
    RecordContent ownerOnly = RecordContent::of(RecordValue(openRead, 1));
    ownerOnly.fileOwner = ansel;
    EXPECT_TRUE(sectionTitles(ownerOnly.record()).isEmpty());
    record.processImage = std::string("/usr/bin/ssh");
    EXPECT_EQ(inspectorSections(record)[0].rows[4].value, "/usr/bin/ssh");

    // A decoded IPv6 terminal shows as the address's shortest text.
    TestBSM::Subject remote;
    remote.port = 22;
    const TestBSM::Bytes address{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const AuditRecord login = decodedRecord(
        TestBSM::TrailRecordBuilder(32800).token(TestBSM::Token::subjectEx(remote, address)).returnValue(0));
    EXPECT_EQ(inspectorSections(login)[0].rows[6], (InspectorRow{"Terminal", "2001:db8::1" + dot + "22", true}));
}

TEST_F(RecordInspectorTest, HeaderShowsTheEventResultAndCopies)
{
    RecordInspector inspector;
    AuditRecord failed = RecordValue(60000, 1700000000.25).failed(13).path("/a").path("/b");
    inspector.setRecord(failed);
    EXPECT_EQ(labelText(inspector, "eventTitle"), "event 60000");
    EXPECT_EQ(inspector.widget()->findChild<QLabel *>("eventTitle")->font().weight(), QFont::DemiBold);
    EXPECT_EQ(labelText(inspector, "resultText"), "Failed");
    EXPECT_EQ(labelText(inspector, "identityLine"),
              QString::fromUtf8("AUE_60000 \u00B7 event 60000 \u00B7 classes \u2014"));
    EXPECT_EQ(labelText(inspector, "timeLine"), "Tue, Nov 14, 2023, 10:13:20.250 PM UTC");
    EXPECT_EQ(labelText(inspector, "errorLine"), QString::fromStdString(errnoDescription(13)));
    EXPECT_EQ(menuTitles(inspector), (QStringList{"Copy Record as Text", "Copy Paths", "Copy Raw Hex"}));
    inspector.widget()->findChild<QToolButton *>("copyMenu")->menu()->actions()[1]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "/a\n/b");
    EXPECT_EQ(inspector.widget()->findChild<QToolButton *>("copyMenu")->toolTip(), "Copy this record");

    const AuditRecord ok = decodedRecord(
        TestBSM::TrailRecordBuilder(execve).subject().execArgs({"ls", "-l"}).returnValue(0));
    inspector.setRecord(ok);
    EXPECT_EQ(labelText(inspector, "eventTitle"), "execve(2)");
    EXPECT_EQ(labelText(inspector, "resultText"), "Success");
    EXPECT_EQ(labelText(inspector, "errorLine"), "<none>");
    EXPECT_EQ(labelText(inspector, "identityLine"),
              QString::fromUtf8("AUE_EXECVE \u00B7 event 23 \u00B7 classes pc,ex"));
    EXPECT_EQ(menuTitles(inspector), (QStringList{"Copy Record as Text", "Copy Command Line", "Copy Raw Hex"}));
    const QList<QAction *> copies = inspector.widget()->findChild<QToolButton *>("copyMenu")->menu()->actions();
    copies[0]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), RecordFormatter::text(ok));
    copies[1]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "ls -l");
    copies[2]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), RecordFormatter::hex(ok.raw(), 16));
    auto *commandLine = inspector.widget()->findChild<QWidget *>("commandLine");
    ASSERT_NE(commandLine, nullptr);
    ASSERT_EQ(commandLine->actions().size(), 1);
    EXPECT_EQ(commandLine->actions()[0]->text(), "Copy Command Line");
}

TEST_F(RecordInspectorTest, TokenRowsOpenAndCloseTogether)
{
    RecordInspector inspector;
    const AuditRecord record = decodedRecord(
        TestBSM::TrailRecordBuilder(openRead).subject().path("/tmp/x").returnValue(0));
    inspector.setRecord(record);
    EXPECT_EQ(labelText(inspector, "tokensTitle"), "Tokens (5)");
    EXPECT_EQ(tokenRows(inspector), 5);
    EXPECT_EQ(toggle(inspector)->text(), "Expand All");

    for (int i = 0; i < 5; ++i) inspector.setTokenExpanded(i, true);
    EXPECT_EQ(toggle(inspector)->text(), "Collapse All");
    inspector.setTokenExpanded(2, false);
    EXPECT_EQ(toggle(inspector)->text(), "Expand All");
    toggle(inspector)->click();
    EXPECT_EQ(inspector.expandedTokens(), (std::set<int>{0, 1, 2, 3, 4}));
    toggle(inspector)->click();
    EXPECT_TRUE(inspector.expandedTokens().empty());

    // A row's own header opens it.
    inspector.widget()->findChildren<TokenRow *>()[3]->headerButton()->click();
    EXPECT_EQ(inspector.expandedTokens(), (std::set<int>{3}));

    // Another record closes the rows but leaves the hex dump as it was.
    inspector.widget()->findChild<Expander *>("rawRecord")->headerButton()->click();
    EXPECT_TRUE(inspector.showHex());
    AuditRecord other = record;
    other.id = 2;
    inspector.setRecord(other);
    EXPECT_TRUE(inspector.expandedTokens().empty());
    EXPECT_TRUE(inspector.showHex());
    EXPECT_TRUE(inspector.widget()->findChild<Expander *>("rawRecord")->isExpanded());
    auto *hex = inspector.widget()->findChild<QWidget *>("hexDump");
    ASSERT_NE(hex, nullptr);
    hex->actions()[0]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), RecordFormatter::hex(record.raw(), 16));
}

// The dump shows as many bytes a line as its box holds whole, 16 in a wide pane, 8 or 4 in narrower
// ones, and never scrolls sideways; copying the raw hex still gives 16 bytes a line.
TEST_F(RecordInspectorTest, TheHexDumpFitsItsBytesALineToThePane)
{
    const AuditRecord record = decodedRecord(TestBSM::TrailRecordBuilder(openRead)
                                                 .subject()
                                                 .path("/Applications/Some Application.app/Contents/MacOS/helper")
                                                 .returnValue(0));
    RecordInspector inspector;
    inspector.setRecord(record);
    inspector.setShowHex(true);
    inspector.resize(400, 700);
    inspector.show();
    QCoreApplication::processEvents();
    auto *dump = inspector.widget()->findChild<LineBox *>("hexDump");
    ASSERT_NE(dump, nullptr);
    EXPECT_DOUBLE_EQ(dump->font().pointSizeF(), 10.5);
    const QString hex = QString::fromStdString(RecordFormatter::hex(record.raw(), 16));
    struct Case {
        int width, bytesPerLine;
    } cases[] = {{480, 8}, {800, 16}, {320, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        inspector.resize(c.width, 700);
        QCoreApplication::processEvents();
        EXPECT_EQ(dump->text() + "\n", QString::fromStdString(RecordFormatter::hex(record.raw(), c.bytesPerLine)));
        EXPECT_FALSE(dump->horizontalScrollBar()->isVisibleTo(&inspector));
        const int widest = QFontMetrics(dump->font()).horizontalAdvance(dump->source().line(0, dump->columns()));
        EXPECT_LE(widest, dump->viewport()->width()) << "a whole line is in view";
        EXPECT_EQ(dump->verticalScrollBar()->maximum(), 0) << "every line is in view already";
        EXPECT_EQ(dump->lastShownLine() + 1, dump->lineCount());
        EXPECT_LE(dump->width(), inspector.viewport()->width()) << "the pane itself does not scroll sideways";
    }
    inspector.resize(800, 700);
    QCoreApplication::processEvents();

    // A vertical wheel over the box scrolls the inspector, not the box.
    const QPointF at(10, 10);
    QWheelEvent wheel(at, dump->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(dump->viewport(), &wheel);
    EXPECT_FALSE(wheel.isAccepted());
    EXPECT_EQ(dump->verticalScrollBar()->value(), 0);

    inspector.resize(480, 700);
    QCoreApplication::processEvents();
    dump->actions()[0]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), hex) << "Copy Raw Hex copies the width-16 text at any width";
    // Selected with the mouse, from the first line's start into the second line: copied as shown.
    const QString shown = QString::fromStdString(RecordFormatter::hex(record.raw(), 8));
    const int lineHeight = QFontMetrics(dump->font()).lineSpacing();
    QTest::mousePress(dump->viewport(), Qt::LeftButton, {}, QPoint(1, 9));
    QTest::mouseMove(dump->viewport(),
                     QPoint(8 + 4 * QFontMetrics(dump->font()).horizontalAdvance('0'), 9 + lineHeight));
    QTest::mouseRelease(dump->viewport(), Qt::LeftButton, {},
                        QPoint(8 + 4 * QFontMetrics(dump->font()).horizontalAdvance('0'), 9 + lineHeight));
    EXPECT_EQ(dump->selectedText(), shown.section(u'\n', 0, 0) + "\n0008");
    QTest::keyClick(dump, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), shown.section(u'\n', 0, 0) + "\n0008");
}

TEST_F(RecordInspectorTest, ABigRecordIsDecodedOnThePoolAndItsLongTextsAreMadeLineByLine)
{
    // 200 arguments of a kilobyte each: past the size decoded at once, and a command line of 200 KB.
    std::vector<std::string> args;
    for (int i = 0; i < 200; ++i) args.push_back(std::string(1023, char('a' + i % 26)) + char('0' + i % 10));
    const AuditRecord big = decodedRecord(TestBSM::TrailRecordBuilder(execve)
                                              .token(TestBSM::Token::execArgs(std::span<const std::string>(args)))
                                              .subject()
                                              .returnValue(0));
    ASSERT_GT(big.raw().size(), RecordInspector::decodeAtOnceLimit);
    std::string joined;
    for (const std::string &arg : args) joined += (joined.empty() ? "" : " ") + arg;

    RecordInspector inspector;
    inspector.resize(400, 700);
    inspector.setShowHex(true);
    inspector.setRecord(big);
    inspector.show();
    EXPECT_TRUE(inspector.isDecoding());
    EXPECT_EQ(labelText(inspector, "tokensTitle"), "Tokens") << "no count before the tokens land";
    EXPECT_NE(inspector.widget()->findChild<QWidget *>("decodingTokens"), nullptr);
    EXPECT_EQ(labelText(inspector, "eventTitle"), "execve(2)") << "the rest is there at once";
    ASSERT_TRUE(waitUntil([&] { return !inspector.isDecoding(); }));
    EXPECT_EQ(labelText(inspector, "tokensTitle"), "Tokens (5)");
    EXPECT_EQ(inspector.widget()->findChild<QWidget *>("decodingTokens"), nullptr);

    // The command line is a box of lines, copied whole (made on the pool, as the record is big).
    auto *commandLine = inspector.widget()->findChild<LineBox *>("commandLine");
    ASSERT_NE(commandLine, nullptr);
    EXPECT_TRUE(commandLine->source().wraps());
    EXPECT_GT(commandLine->verticalScrollBar()->maximum(), 0) << "it scrolls inside, a dozen lines tall";
    EXPECT_LT(commandLine->lastShownLine(), 20u);
    commandLine->actions()[0]->trigger();
    settlePool();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), joined);
    commandLine->selectAll();
    EXPECT_EQ(commandLine->selectedText().toStdString(), joined);

    // So is the exec token's argv field when its row opens, and "Copy Value" copies all of it.
    inspector.setTokenExpanded(1, true);
    KeyValueRow *argv = nullptr;
    for (KeyValueRow *row : inspector.widget()->findChildren<KeyValueRow *>())
        if (row->key() == "argv") argv = row;
    ASSERT_NE(argv, nullptr);
    ASSERT_NE(argv->valueBox(), nullptr);
    EXPECT_EQ(argv->valueText(), nullptr);
    argv->copyValueAction()->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), joined);
    EXPECT_EQ(argv->value().toStdString(), joined);

    // The dump is as tall as its box allows, and scrolls inside; the copy item copies all of it.
    auto *dump = inspector.widget()->findChild<LineBox *>("hexDump");
    ASSERT_NE(dump, nullptr);
    EXPECT_EQ(dump->lineCount(), (big.raw().size() + 3) / 4) << "4 bytes a line in a pane 400 wide";
    EXPECT_GT(dump->verticalScrollBar()->maximum(), 0);
    dump->verticalScrollBar()->setValue(dump->verticalScrollBar()->maximum());
    EXPECT_EQ(dump->lastShownLine() + 1, dump->lineCount());
    dump->actions()[0]->trigger();
    settlePool();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), RecordFormatter::hex(big.raw(), 16));

    // Back to a small record: decoded at once, no busy indicator.
    inspector.setRecord(decodedRecord(TestBSM::TrailRecordBuilder(openRead).subject().path("/tmp/x").returnValue(0)));
    EXPECT_FALSE(inspector.isDecoding());
    EXPECT_EQ(labelText(inspector, "tokensTitle"), "Tokens (5)");
}

// Opens the inspector's copy menu where its button drops it and clicks the item, where the menu
// draws it.
void chooseCopy(const RecordInspector &inspector, const QString &item)
{
    auto *button = inspector.widget()->findChild<QToolButton *>("copyMenu");
    ASSERT_NE(button, nullptr);
    QMenu *menu = button->menu();
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    if (!clickMenuItem(menu, item)) FAIL() << "no item " << item.toStdString();
}

TEST_F(RecordInspectorTest, ARecordOfMillionsOfTokensShowsItsFirstRowsAndCopiesBoundedTextsOnThePool)
{
    const AuditRecord huge = *BSMParser::makeRecord(TestBSM::portTokensRecord(TestBSM::mostPortTokens), 7, 0);
    RecordInspector inspector;
    inspector.resize(500, 800);
    inspector.setRecord(huge);
    inspector.show();
    EXPECT_TRUE(inspector.isDecoding());
    ASSERT_TRUE(waitUntil([&] { return !inspector.isDecoding(); }, 120000));
    EXPECT_EQ(labelText(inspector, "tokensTitle"), "Tokens (5,592,399)") << "the header and trailer too";
    EXPECT_EQ(labelText(inspector, "rawTitle"), "Raw record (16,777,216 bytes)");
    ASSERT_TRUE(waitUntil([&] { return !inspector.isFilling(); }));
    EXPECT_EQ(tokenRows(inspector), int(inspectorRowLimit));
    EXPECT_EQ(labelText(inspector, "moreRows"), "and 5,591,899 more");

    // Both texts are made on the pool: nothing is on the clipboard when the click returns.
    const struct {
        const char *item;
        std::string text;
    } copies[] = {{"Copy Record as Text", RecordFormatter::text(huge)},
                  {"Copy Raw Hex", RecordFormatter::hex(huge.raw(), 16)}};
    for (const auto &copy : copies) {
        SCOPED_TRACE(copy.item);
        ASSERT_LT(copy.text.size(), RecordFormatter::textLimit + 64) << "cut, with a line of what was left out";
        QGuiApplication::clipboard()->setText("before");
        chooseCopy(inspector, copy.item);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
        settlePool();
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), copy.text);
    }

    // A copy asked for while the big one is being made is what the clipboard keeps, whether the
    // big one stops midway (the text) or runs to its end (the dump).
    RecordInspector small;
    const AuditRecord paths = RecordValue(openRead, 1).path("/a");
    small.setRecord(paths);
    for (const auto &copy : copies) {
        SCOPED_TRACE(copy.item);
        chooseCopy(inspector, copy.item);
        chooseCopy(small, "Copy Paths");
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "/a") << "a small record's copy is made at once";
        settlePool();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "/a");
    }
}

// A record of 500 token rows: the first screenful is there at once, the rest comes on later turns
// of the event loop, a slice at a time; Tab still goes down the rows in order to the raw bytes,
// and another record drops what was still to come.
// A pane whose rows run past its height shows its scroll bar along its edge, whose groove the
// ring's colour is not worked out against: the ring stays beside the bar, closed on every side and
// standing out 3:1, in a light palette and in a dark one.
TEST_F(RecordInspectorTest, ItsFocusRingShowsBesideItsScrollBar)
{
    const QPalette saved = QApplication::palette();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        if (dark) QApplication::setPalette(darkPalette());
        focusRingBesideItsScrollBar();
    }
    QApplication::setPalette(saved);
}

void RecordInspectorTest::focusRingBesideItsScrollBar()
{
    RecordInspector inspector;
    inspector.resize(400, 300);
    inspector.show();
    QApplication::setActiveWindow(&inspector);
    inspector.setRecord(decodedRecord(TestBSM::TrailRecordBuilder(openRead).subject().path("/tmp/x").returnValue(0)));
    ASSERT_TRUE(waitUntil([&] { return !inspector.isDecoding() && !inspector.isFilling(); }));
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(inspector.verticalScrollBar()->isVisible());
    // Reached with Tab, as the keyboard reaches it.
    inspector.setFocus();
    for (int i = 0; i < 50; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (QApplication::focusWidget() == &inspector) break;
    }
    ASSERT_EQ(QApplication::focusWidget(), &inspector);
    EXPECT_EQ(FocusRingProbe::missingRing(FocusRingProbe::around(&inspector)), "");
}

TEST_F(RecordInspectorTest, RowsPastTheFirstScreenfulComeOnLaterTurns)
{
    // Decoded on the pool: its rows come after the raw bytes' block was made.
    const AuditRecord many = *BSMParser::makeRecord(TestBSM::portTokensRecord(30'000), 7, 0);
    ASSERT_GT(many.raw().size(), RecordInspector::decodeAtOnceLimit);
    RecordInspector inspector;
    inspector.resize(400, 300);
    inspector.show();
    QApplication::setActiveWindow(&inspector);
    inspector.setRecord(many);
    // The tokens land, and no turn of the loop runs after.
    const auto landed = [&] {
        for (QDeadlineTimer deadline(guardLimitMs); inspector.isDecoding() && !deadline.hasExpired();) {
            QThreadPool::globalInstance()->waitForDone(10);
            QCoreApplication::sendPostedEvents();
        }
        return !inspector.isDecoding();
    };
    ASSERT_TRUE(landed());
    EXPECT_TRUE(inspector.isFilling());
    EXPECT_GT(tokenRows(inspector), 0);
    EXPECT_LT(tokenRows(inspector), 100) << "a screenful, not every row";
    ASSERT_TRUE(waitUntil([&] { return !inspector.isFilling(); }));
    EXPECT_EQ(tokenRows(inspector), int(inspectorRowLimit));
    EXPECT_EQ(labelText(inspector, "moreRows"), "and 29,502 more");

    // From "Expand All", Tab visits every row's header in order (the order they were made in), then
    // the raw bytes' header.
    QList<QWidget *> expected;
    for (TokenRow *row : inspector.widget()->findChildren<TokenRow *>()) expected << row->headerButton();
    expected << inspector.widget()->findChild<Expander *>("rawRecord")->headerButton();
    toggle(inspector)->setFocus(Qt::TabFocusReason);
    QList<QWidget *> visited;
    for (int i = 0; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget();
    }
    qsizetype stray = 0;
    while (stray < visited.size() && visited[stray] == expected[stray]) ++stray;
    EXPECT_EQ(stray, expected.size()) << "the first stop out of order";

    // Another record halfway through: none of the first one's rows join it.
    AuditRecord again = many;
    again.id = 9;
    inspector.setRecord(again);
    ASSERT_TRUE(landed());
    ASSERT_TRUE(inspector.isFilling());
    AuditRecord other = decodedRecord(TestBSM::TrailRecordBuilder(openRead).subject().path("/tmp/x").returnValue(0));
    other.id = 8;
    inspector.setRecord(other);
    ASSERT_TRUE(waitUntil([&] { return !inspector.isFilling(); }));
    EXPECT_EQ(tokenRows(inspector), 5);
    EXPECT_EQ(labelText(inspector, "moreRows"), "<none>");
}

// Runs the layouts waiting to be run, and those they ask for in turn.
void layOut()
{
    for (int i = 0; i < 8; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// Opening a row, all rows or the raw bytes changes the rows in place: the pane keeps its place and
// its rows. A record shown anew keeps the place scrolled to once its rows reach it.
TEST_F(RecordInspectorTest, OpeningRowsKeepsThePaneAndItsPlace)
{
    const AuditRecord many = *BSMParser::makeRecord(TestBSM::portTokensRecord(600), 7, 0);
    RecordInspector inspector;
    inspector.resize(400, 300);
    inspector.show();
    inspector.setRecord(many);
    ASSERT_TRUE(waitUntil([&] { return !inspector.isFilling(); }));
    QScrollBar *bar = inspector.verticalScrollBar();
    const QList<TokenRow *> rows = inspector.widget()->findChildren<TokenRow *>();
    TokenRow *deep = rows[300];
    layOut();
    inspector.ensureWidgetVisible(deep);
    const int place = bar->value();
    ASSERT_GT(place, 0);

    QTest::mouseClick(deep->headerButton(), Qt::LeftButton);
    EXPECT_TRUE(deep->isExpanded());
    EXPECT_EQ(inspector.widget()->findChildren<TokenRow *>(), rows) << "the same rows";
    EXPECT_EQ(bar->value(), place);
    const int opened = int(std::distance(rows.begin(), std::find(rows.begin(), rows.end(), deep)));
    EXPECT_EQ(inspector.expandedTokens(), (std::set<int>{opened}));
    EXPECT_EQ(toggle(inspector)->text(), "Expand All");

    inspector.widget()->findChild<Expander *>("rawRecord")->headerButton()->click();
    EXPECT_TRUE(inspector.showHex());
    EXPECT_EQ(inspector.widget()->findChildren<TokenRow *>(), rows);

    // "Expand All" opens every row, a slice at a time.
    toggle(inspector)->click();
    EXPECT_EQ(toggle(inspector)->text(), "Collapse All");
    EXPECT_EQ(int(inspector.expandedTokens().size()), int(inspectorRowLimit));
    ASSERT_TRUE(waitUntil([&] { return !inspector.isFilling(); }));
    EXPECT_TRUE(std::all_of(rows.begin(), rows.end(), [](TokenRow *row) { return row->isExpanded(); }));
    EXPECT_EQ(inspector.widget()->findChildren<TokenRow *>(), rows);
    toggle(inspector)->click();
    ASSERT_TRUE(waitUntil([&] { return !inspector.isFilling(); }));
    EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [](TokenRow *row) { return row->isExpanded(); }));

    // The next record of the same shape comes back to where the pane was, once its rows reach it.
    layOut();
    inspector.ensureWidgetVisible(deep);
    const int again = bar->value();
    AuditRecord next = many;
    next.id = 8;
    inspector.setRecord(next);
    ASSERT_TRUE(waitUntil([&] { return !inspector.isFilling(); }));
    layOut();
    EXPECT_EQ(bar->value(), again);
}

// A first click into the tall hex dump at the pane's end is a click: the pane stays where it is
// (a box given the focus by the pointer is not brought into view) and, the pointer not having
// moved, nothing is selected.
TEST_F(RecordInspectorTest, AFirstClickIntoTheHexDumpLeavesThePaneAndSelectsNothing)
{
    std::vector<std::string> arguments{"/usr/bin/env"};
    for (int i = 0; i < 12; ++i) arguments.push_back("--option-" + std::to_string(i) + "=" + std::string(40, 'v'));
    const AuditRecord record = decodedRecord(TestBSM::TrailRecordBuilder(execve)
                                                 .subject()
                                                 .path("/usr/bin/env")
                                                 .token(TestBSM::Token::execArgs(arguments))
                                                 .returnValue(0));
    ASSERT_GE(record.raw().size(), 600u);
    // As the application's window is watched for where the focus is.
    RecordInspector inspector;
    FocusRing::watch(&inspector);
    inspector.resize(400, 300);
    inspector.show();
    QApplication::setActiveWindow(&inspector);
    inspector.setRecord(record);
    inspector.setShowHex(true);
    ASSERT_TRUE(waitUntil([&] { return !inspector.isDecoding() && !inspector.isFilling(); }));
    layOut();
    auto *dump = inspector.widget()->findChild<LineBox *>("hexDump");
    ASSERT_NE(dump, nullptr);
    ASSERT_GT(dump->height(), inspector.viewport()->height()) << "taller than the pane";
    QScrollBar *bar = inspector.verticalScrollBar();
    bar->setValue(bar->maximum());
    const int end = bar->value();
    ASSERT_GT(end, 0);
    ASSERT_NE(QApplication::focusWidget(), dump);

    // Near the bottom of what the pane shows of the box, where the pointer stays while the button
    // is down.
    const QPoint inPane(inspector.viewport()->width() / 2, inspector.viewport()->height() - 20);
    const QPoint onScreen = inspector.viewport()->mapToGlobal(inPane);
    const QPoint at = dump->viewport()->mapFromGlobal(onScreen);
    ASSERT_TRUE(dump->viewport()->rect().contains(at));
    QTest::mousePress(dump->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(QApplication::focusWidget(), dump);
    QTest::mouseRelease(dump->viewport(), Qt::LeftButton, {}, dump->viewport()->mapFromGlobal(onScreen));
    EXPECT_EQ(bar->value(), end);
    EXPECT_EQ(dump->selectedText().toStdString(), "");
}

// A section's lists are cut together at the row limit: the rows shown stop there and the line
// under them counts every row left out, of each list in the section.
TEST_F(RecordInspectorTest, ASectionCutAtTheRowLimitSaysHowManyMore)
{
    RecordValue many(openRead, 1);
    for (int i = 0; i < 600; ++i) many.path("/tmp/f" + std::to_string(i));
    many.socket("10.0.0.1:443").socket("10.0.0.2:443");
    RecordInspector inspector;
    inspector.resize(400, 300);
    inspector.show();
    inspector.setRecord(RecordContent::of(many).record());
    ASSERT_TRUE(waitUntil([&] { return !inspector.isFilling(); }));
    const auto *objects = inspector.widget()->findChild<QWidget *>("section:Objects");
    ASSERT_TRUE(objects);
    EXPECT_EQ(objects->findChildren<KeyValueRow *>().size(), qsizetype(inspectorRowLimit));
    const auto *more = objects->findChild<QLabel *>("moreRows");
    ASSERT_TRUE(more) << "nothing says rows were left out";
    EXPECT_EQ(more->text(), "and 102 more");
    EXPECT_TRUE(more->isVisibleTo(&inspector));
    // Under the last row shown.
    EXPECT_GT(more->y(), objects->findChildren<KeyValueRow *>().last()->y());
}

// A record shown anew goes back to the place the pane was scrolled to once its rows reach it; a
// shorter one that never reaches it stays where it ends, and later changes of its height (rows
// opened, the pane made shorter) leave it there rather than jumping back to the old place.
TEST_F(RecordInspectorTest, ThePlaceNotReachedIsForgottenOnceTheRowsAreIn)
{
    const AuditRecord tall = *BSMParser::makeRecord(TestBSM::portTokensRecord(600), 7, 0);
    RecordInspector inspector;
    inspector.resize(400, 300);
    inspector.show();
    inspector.setRecord(tall);
    ASSERT_TRUE(waitUntil([&] { return !inspector.isFilling(); }));
    layOut();
    QScrollBar *bar = inspector.verticalScrollBar();
    bar->setValue(bar->maximum());
    const int deep = bar->value();
    ASSERT_GT(deep, 0);

    const AuditRecord shorter = *BSMParser::makeRecord(TestBSM::portTokensRecord(300), 8, 0);
    inspector.setRecord(shorter);
    ASSERT_TRUE(waitUntil([&] { return !inspector.isFilling(); }));
    layOut();
    const int end = bar->value();
    ASSERT_LT(bar->maximum(), deep) << "the shorter record reaches the old place";
    EXPECT_EQ(end, bar->maximum());

    toggle(inspector)->click();
    ASSERT_TRUE(waitUntil([&] { return !inspector.isFilling(); }));
    layOut();
    ASSERT_GT(bar->maximum(), deep) << "opened, the rows reach past the old place";
    EXPECT_EQ(bar->value(), end) << "opening the rows";
    inspector.resize(400, 200);
    layOut();
    EXPECT_EQ(bar->value(), end) << "a shorter pane";
}

TEST(RecordInspectorDecodeTest, KeepsTheRowsShownAndStopsOnceNoLongerWanted)
{
    const AuditRecord record = *BSMParser::makeRecord(TestBSM::portTokensRecord(300'000), 1, 0);
    Background::Series series;
    const PoolWork::Ticket ticket = series.next();
    {
        const PoolWork::StopWhenStale stop(ticket);
        const auto tokens = RecordInspector::decode(record);
        EXPECT_EQ(tokens->count, 300'002u);
        ASSERT_EQ(tokens->rows.size(), inspectorRowLimit);
        EXPECT_EQ(tokens->rows.back()->copyText(), "ip port, port=498") << "the first ports, in order";
        EXPECT_TRUE(tokens->error.isEmpty());
    }
    series.next();
    const PoolWork::StopWhenStale stop(ticket);
    EXPECT_ANY_THROW(RecordInspector::decode(record)) << "a newer request stops the walk";
}

TEST(LineBoxTest, ALongTextIsCutIntoLinesOfTheBoxsWidthAndCopiedAsItIs)
{
    // Control characters show as their pictures, one column each; the copy is the text itself.
    const std::string text = "first line\nsecond\tline " + std::string(300, 'x') + " \u00e9t\u00e9 \U0001F600 end";
    LineBox box(wrappedLines(LongText::of(text)), 5);
    box.setFont(Style::monospaced(Style::callout()));
    box.resize(300, 100);
    box.show();
    QCoreApplication::processEvents();
    const int columns = box.columns();
    ASSERT_GT(columns, 4);
    QString shown;
    for (size_t line = 0; line < box.lineCount(); ++line) {
        const QString part = box.source().line(line, columns);
        EXPECT_LE(part.size(), columns + 1) << "a character of four bytes takes two columns";
        shown += part;
    }
    QString expected = QString::fromStdString(text);
    expected.replace(u'\n', QChar(0x240A)).replace(u'\t', QChar(0x2409));
    EXPECT_EQ(shown, expected);
    box.selectAll();
    EXPECT_EQ(box.selectedText().toStdString(), text);
    EXPECT_EQ(box.text().toStdString(), text);
    EXPECT_EQ(box.height(), 5 * QFontMetrics(box.font()).lineSpacing() + 16) << "five lines shown, the rest scroll";
}

TEST_F(RecordInspectorTest, UndecodableBytesListWhatDecodedAndTheError)
{
    RecordInspector inspector;
    // A header, a path, then a path token whose text runs past the end.
    AuditRecord broken = decodedRecord(
        TestBSM::TrailRecordBuilder(openRead).path("/a").token({0x23, 0x00, 0x50}).withoutTrailer());
    inspector.setRecord(broken);
    EXPECT_EQ(labelText(inspector, "tokensTitle"), "Tokens (2)");
    EXPECT_EQ(tokenRows(inspector), 2);
    const BSMParser::TokenList decoded = BSMParser::tokens(broken.raw());
    ASSERT_TRUE(decoded.error);
    EXPECT_EQ(labelText(inspector, "decodeError"), QString::fromStdString(*decoded.error));

    // No tokens at all: the count equals the open rows, so the button offers collapsing.
    AuditRecord empty = RecordValue(openRead, 1);
    empty.id = 9;
    inspector.setRecord(empty);
    EXPECT_EQ(labelText(inspector, "tokensTitle"), "Tokens (0)");
    EXPECT_EQ(toggle(inspector)->text(), "Collapse All");
    toggle(inspector)->click();
    EXPECT_TRUE(inspector.expandedTokens().empty());
}

BSMToken token(uint8_t id, int64_t length, TokenPayload payload)
{
    return BSMToken{id, 0, length, std::move(payload)};
}

TEST(TokenRowTest, PreviewsEveryPayloadKind)
{
    UserResolver::shared().seed(ansel, "ansel");
    SubjectInfo named;
    named.pid = 812;
    named.euid = ansel;
    SubjectInfo unset = named;
    unset.euid = unsetID;
    SubjectInfo nameless = named;
    nameless.euid = 4242;
    ArgInfo arg{1, 5, "flags"};
    SigningIdentity identity{1, "com.apple.ls", "", ""};
    struct Case {
        const char *name;
        BSMToken token;
        const char *preview;
    };
    const Case cases[] = {
        {"header", token(0x14, 18, Payload::Header{11, 23, 0, 0, 18, {}}), "execve(2)"},
        {"subject", token(0x24, 37, Payload::Subject{named}), "pid 812 \u00B7 ansel"},
        {"subject, unset user", token(0x24, 37, Payload::Subject{unset}), "pid 812 \u00B7 \u2014"},
        {"subject, nameless user", token(0x24, 37, Payload::Subject{nameless}), "pid 812 \u00B7 4242"},
        {"process", token(0x26, 37, Payload::Process{named}), "pid 812 \u00B7 ansel"},
        {"return, success", token(0x27, 6, Payload::ReturnValue{0, 0}), "success"},
        {"return, failure", token(0x27, 6, Payload::ReturnValue{13, 0}), "failure"},
        {"path", token(0x23, 10, Payload::Path{"/tmp/x"}), "/tmp/x"},
        {"text", token(0x28, 9, Payload::Text{"hello"}), "hello"},
        {"arg", token(0x2d, 13, Payload::Arg{arg}), "flags"},
        {"exec args", token(0x3c, 16, Payload::ExecArgs{{"ls", "-l", "/tmp"}}), "ls -l /tmp"},
        {"inet socket", token(0x80, 9, Payload::SocketInet{2, 443, "10.0.0.1"}), "10.0.0.1:443"},
        {"unix socket", token(0x82, 12, Payload::SocketUnix{1, "/var/run/s"}), "/var/run/s"},
        {"identity", token(0xed, 30, Payload::Identity{identity}), "com.apple.ls"},
        {"trailer", token(0x13, 7, Payload::Trailer{7}), "7 bytes"},
        {"exit", token(0x52, 9, Payload::Exit{0, 0}), "9 bytes"},
        {"attr", token(0x3e, 29, Payload::Attr{}), "29 bytes"},
        {"strings", token(0x3d, 11, Payload::ExecEnv{{"A=1"}}), "11 bytes"},
    };
    for (const Case &c : cases) EXPECT_EQ(tokenPreview(c.token), QString::fromUtf8(c.preview)) << c.name;
}

// How many pixels of the area something was painted on.
int inked(const QImage &image, const QRect &area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y).alpha() > 0) ++count;
    return count;
}

TEST(TokenRowTest, CopiesTheTokenAsOneLineAndShowsItsTypeByte)
{
    const BSMToken path = token(0x23, 10, Payload::Path{"/tmp/x"});
    EXPECT_EQ(tokenCopyText(path), "path, path=/tmp/x");
    bool open = false;
    TokenRow row(path, false, [&](bool value) { open = value; });
    row.resize(400, row.sizeHint().height());
    EXPECT_EQ(row.headerButton()->accessibleName(), "path, 0x23, /tmp/x") << "what it shows, read out";
    EXPECT_EQ(row.headerButton()->accessibleDescription(), "collapsed");
    ASSERT_EQ(row.actions().size(), 1);
    EXPECT_EQ(row.actions()[0]->text(), "Copy Token");
    row.actions()[0]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "path, path=/tmp/x");

    // The name in the text colour, the type byte in the faintest text, the preview one step
    // brighter, each painted where it is laid out.
    row.layout()->activate();
    const TokenRow::Parts parts = row.parts();
    EXPECT_EQ(parts.nameColor, row.palette().color(QPalette::WindowText));
    EXPECT_EQ(parts.typeColor, Style::tertiaryText());
    EXPECT_EQ(parts.previewColor, Style::secondaryText());
    EXPECT_EQ(parts.shownPreview, "/tmp/x");
    EXPECT_LT(parts.name.right(), parts.type.left());
    EXPECT_LT(parts.type.right(), parts.preview.left()) << "the preview stands clear of the type byte";
    EXPECT_EQ(parts.preview.right(), row.headerButton()->width() - 1) << "at the row's end";
    QImage image(row.headerButton()->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    row.headerButton()->render(&image, {}, {}, QWidget::DrawChildren);
    for (const QRect &part : {parts.chevron, parts.name, parts.type, parts.preview}) EXPECT_GT(inked(image, part), 0);
    EXPECT_EQ(inked(image, image.rect()), inked(image, parts.chevron) + inked(image, parts.name)
                                              + inked(image, parts.type) + inked(image, parts.preview))
        << "nothing painted outside its part";

    // Its header opens it, telling the inspector; its fields are made then.
    EXPECT_EQ(row.findChildren<KeyValueRow *>().size(), 0);
    QTest::mouseClick(row.headerButton(), Qt::LeftButton);
    EXPECT_TRUE(open);
    EXPECT_TRUE(row.isExpanded());
    EXPECT_EQ(row.headerButton()->accessibleDescription(), "expanded");
    ASSERT_EQ(row.findChildren<KeyValueRow *>().size(), 1);
    EXPECT_EQ(row.findChildren<KeyValueRow *>()[0]->value(), "/tmp/x");
    row.setExpanded(false);
    EXPECT_TRUE(open) << "set, not told";
    EXPECT_FALSE(row.findChildren<KeyValueRow *>()[0]->isVisibleTo(&row));

    // A narrow row cuts the preview in its middle.
    TokenRow narrow(token(0x23, 10, Payload::Path{"/Users/orvik/Library/Application Support/x.plist"}), false, {});
    narrow.resize(180, narrow.sizeHint().height());
    EXPECT_TRUE(narrow.parts().shownPreview.contains(QChar(0x2026)));
    EXPECT_LE(QFontMetrics(Style::caption()).horizontalAdvance(narrow.parts().shownPreview),
              narrow.parts().preview.width());
}

} // namespace
