#include "Engine/Analysis/RecordFormatter.h"
#include "Engine/Record/FileMapping.h"
#include "Engine/Record/TrailBytes.h"
#include "Store/AuditStore.h"
#include "Views/Actions.h"
#include "Views/Records/LineBox.h"
#include "Views/Records/RecordContextMenu.h"
#include "Views/Records/RecordInspector.h"
#include "support/MenuClick.h"
#include "support/QtTestSupport.h"
#include "support/ShellFixture.h"
#include "support/TrailBuilder.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>

namespace {

using namespace std::chrono_literals;

constexpr const char *lostCopy = "Could not copy the record: big.bsm was changed by another program before its records "
                                 "could be kept. Open it again to read it as it is now.";

// A record of a trail used in place whose file another program then changed before its bytes
// could be kept, so that they read as zeros; the store has not heard of it yet. Whatever the user
// asks to copy or see of the record says the trail was lost, where it was asked, and never hands
// on the zeros as the record.
class LostTrailReadersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FileMapping::startWatch({}));
        ASSERT_TRUE(m_folder.isValid());
        m_saved = Actions::dialogs();
        Actions::dialogs().showError = [this](QWidget *parent, const QString &message) {
            m_errors << message;
            m_shownOn << parent;
        };
        TestBSM::Bytes bytes = TestBSM::openReadRecords(40000);
        const TestBSM::Bytes exec = TestBSM::TrailRecordBuilder(23, 1700050000)
                                        .subject()
                                        .path("/usr/bin/security")
                                        .execArgs({"security", "dump-keychain"})
                                        .returnValue(0)
                                        .build();
        bytes.insert(bytes.end(), exec.begin(), exec.end());
        m_trail = ShellFixture::writeTrail(m_folder, "big.bsm", bytes);
        ASSERT_TRUE(ShellFixture::load(m_store, {m_trail}));
        for (const AuditRecord &record : m_store.records())
            if (record.event == 23) m_record = record;
        ASSERT_TRUE(m_record);
        if (!m_record->storage()->trail()->mapping())
            GTEST_SKIP() << "not used in place: the folder's file system refuses leases";
        m_hex = RecordFormatter::hex(m_record->raw(), 16);
    }
    void TearDown() override { Actions::dialogs() = m_saved; }

    // No copy can be made: the writer is let through once the copy has been tried for a while.
    void loseTheTrail()
    {
        FileMapping::failCopiesForTesting(1000000, 300ms);
        const int emptied = std::system((": > '" + m_trail.toStdString() + "'").c_str());
        FileMapping::failCopiesForTesting(0, std::nullopt);
        ASSERT_EQ(emptied, 0);
        ASSERT_TRUE(m_record->storage()->trail()->mapping()->isLost());
        ASSERT_NE(RecordFormatter::hex(m_record->raw(), 16), m_hex) << "its bytes read as zeros";
    }

    QTemporaryDir m_folder{QDir("/dev/shm").exists() ? "/dev/shm/lost-readers-XXXXXX"
                                                     : QDir::tempPath() + "/lost-readers-XXXXXX"};
    AuditStore m_store;
    Actions::Dialogs m_saved;
    QString m_trail;
    std::optional<AuditRecord> m_record;
    std::string m_hex;
    QStringList m_errors;
    QList<QWidget *> m_shownOn;
};

void clickItem(QMenu *menu, const QString &item)
{
    if (!clickMenuItem(menu, item)) FAIL() << "no item " << item.toStdString();
}

// The row menu a record table opens, its items clicked where the menu draws them.
TEST_F(LostTrailReadersTest, TheRowMenusCopiesSayTheTrailWasLost)
{
    QWidget table;
    table.resize(400, 300);
    table.show();
    // Asked for while the trail held: the copy is the record's.
    {
        QPointer<QMenu> menu = RecordContextMenu::build(m_store, *m_record, &table);
        menu->popup(table.mapToGlobal(QPoint(10, 10)));
        clickItem(menu, "Copy Raw Hex");
        delete menu;
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), m_hex);
        EXPECT_TRUE(m_errors.isEmpty());
    }
    loseTheTrail();
    for (const char *item : {"Copy Raw Hex", "Copy as Text", "Copy Command Line", "Copy Path"}) {
        SCOPED_TRACE(item);
        QGuiApplication::clipboard()->setText("before");
        m_errors.clear();
        m_shownOn.clear();
        QPointer<QMenu> menu = RecordContextMenu::build(m_store, *m_record, &table);
        menu->popup(table.mapToGlobal(QPoint(10, 10)));
        clickItem(menu, item);
        delete menu;
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
        EXPECT_EQ(m_errors, QStringList(lostCopy));
        EXPECT_EQ(m_shownOn, QList<QWidget *>{&table});
    }
}

// The inspector's copy menu and its hex dump's keys, on a record shown before the loss; a record
// shown after it is not shown at all, only the sentence.
TEST_F(LostTrailReadersTest, TheInspectorSaysTheTrailWasLost)
{
    RecordInspector inspector;
    inspector.resize(500, 800);
    inspector.setShowHex(true);
    inspector.setRecord(*m_record);
    inspector.show();
    ASSERT_TRUE(waitUntil([&] { return !inspector.isFilling(); }));
    auto *dump = inspector.widget()->findChild<LineBox *>("hexDump");
    ASSERT_NE(dump, nullptr);
    loseTheTrail();

    const auto fromMenu = [&](const char *item) {
        auto *button = inspector.widget()->findChild<QToolButton *>("copyMenu");
        ASSERT_NE(button, nullptr);
        button->menu()->popup(button->mapToGlobal(QPoint(0, button->height())));
        clickItem(button->menu(), item);
    };
    const struct {
        const char *gesture;
        std::function<void()> make;
    } gestures[] = {
        {"Copy Raw Hex", [&] { fromMenu("Copy Raw Hex"); }},
        {"Copy Record as Text", [&] { fromMenu("Copy Record as Text"); }},
        {"Ctrl+A, Ctrl+C in the hex dump",
         [&] {
             dump->setFocus();
             QTest::keyClick(dump, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClick(dump, Qt::Key_C, Qt::ControlModifier);
         }},
    };
    for (const auto &g : gestures) {
        SCOPED_TRACE(g.gesture);
        QGuiApplication::clipboard()->setText("before");
        m_errors.clear();
        m_shownOn.clear();
        g.make();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
        EXPECT_EQ(m_errors, QStringList(lostCopy));
        EXPECT_EQ(m_shownOn, QList<QWidget *>{inspector.window()});
    }

    inspector.setRecord(*m_record);
    ASSERT_TRUE(waitUntil([&] { return !inspector.isFilling() && !inspector.isDecoding(); }));
    const auto *note = inspector.widget()->findChild<QLabel *>("lostTrail");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), "Could not show the record: big.bsm was changed by another program before its records "
                            "could be kept. Open it again to read it as it is now.");
    EXPECT_EQ(inspector.widget()->findChild<LineBox *>("hexDump"), nullptr);
    EXPECT_EQ(inspector.widget()->findChild<QToolButton *>("copyMenu"), nullptr);
}

} // namespace
