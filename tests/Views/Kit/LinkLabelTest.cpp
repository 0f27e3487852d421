/*
 * Tests that a LinkLabel placed between two buttons is a single Tab stop each way, and that it
 * emits linkActivated once, with its address, for Return, keypad Enter and Space but not for a
 * letter. A second test checks that a QPushButton passed through pressOnReturn clicks for those
 * same keys. Both tests read their keys from the shared presses table.
 */
#include "Views/Kit/LinkLabel.h"

#include "support/QtTestSupport.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// One key to try; opens says whether it should activate the link or click the button.
struct Press {
    const char *name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool opens;
};
// Enter is sent with KeypadModifier, as the keypad's Enter key arrives.
const Press presses[] = {
    {"Return", Qt::Key_Return, Qt::NoModifier, true},
    {"Enter", Qt::Key_Enter, Qt::KeypadModifier, true},
    {"Space", Qt::Key_Space, Qt::NoModifier, true},
    {"a letter", Qt::Key_A, Qt::NoModifier, false},
};

// Between two buttons, the link is one Tab stop each way, and the keys that open a link open it
// once with its address; the others do not.
TEST(LinkLabelTest, IsOneTabStopAndOpensWithTheKeysOfAClick)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *before = new QPushButton("before", &window);
    auto *link = new LinkLabel(&window);
    link->setLink(QUrl("https://example.org/a%20b/"), "T1110");
    auto *after = new QPushButton("after", &window);
    layout->addWidget(before);
    layout->addWidget(link);
    layout->addWidget(after);
    window.show();
    // Focus changes and key clicks act on the active window, so the window is shown and activated
    // first.
    QApplication::setActiveWindow(&window);
    QSignalSpy opened(link, &QLabel::linkActivated);

    before->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), link);
    QTest::keyClick(link, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after) << "a second stop inside the label";
    QTest::keyClick(after, Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), link);

    for (const Press &press : presses) {
        SCOPED_TRACE(press.name);
        // Cleared for each press so that the count covers that key alone.
        opened.clear();
        QTest::keyClick(link, press.key, press.modifiers);
        ASSERT_EQ(opened.size(), press.opens ? 1 : 0);
        if (press.opens) {
            // The first emission's first argument: the address comes back still percent-encoded,
            // as it was given.
            EXPECT_EQ(opened.front().front().toString(), "https://example.org/a%20b/");
        }
    }
}

// A button drawn as a link is pressed by Return and Enter as by Space.
TEST(LinkLabelTest, AButtonDrawnAsALinkIsPressedByReturnAndEnter)
{
    QPushButton button("Open Settings");
    pressOnReturn(&button);
    button.show();
    QApplication::setActiveWindow(&button);
    button.setFocus();
    QSignalSpy clicked(&button, &QPushButton::clicked);
    for (const Press &press : presses) {
        SCOPED_TRACE(press.name);
        clicked.clear();
        QTest::keyClick(&button, press.key, press.modifiers);
        // The click is waited for rather than read at once, up to 5000 ms for an opening key; the
        // count is then checked again.
        ASSERT_TRUE(waitUntil([&] { return clicked.size() == (press.opens ? 1 : 0); }, press.opens ? 5000 : 300));
        EXPECT_EQ(clicked.size(), press.opens ? 1 : 0);
    }
}

} // namespace
