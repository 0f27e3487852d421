// Stops made the last of their window's chain keep the order given, wherever and whenever they were
// made, after any left out, and a widget made after that joins after the last of them: read with
// real Tab keys.
#include "Views/Kit/TabOrder.h"

#include "support/QtTestSupport.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace {

TEST(TabChainTest, StopsMadeLastKeepTheirOrderAndAWidgetMadeLaterFollowsThem)
{
    struct Case {
        const char *name;
        std::string order; // of the stops made a to d, d last (a toolbar's button made after the screen)
        std::string read;  // from the first given, e made after the others
    };
    const Case cases[] = {
        {"the one made last first", "dabc", "dabce"},
        {"the one made first first", "acbd", "acbde"},
        {"as made", "abcd", "abcde"},
        // What is left out comes before them, as it did.
        {"one left out", "acd", "acdeb"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        std::map<char, QWidget *> stops;
        std::map<QWidget *, char> names;
        const auto make = [&](char name) {
            auto *button = new QPushButton(QString(QChar(name)));
            layout->addWidget(button);
            stops[name] = button;
            names[button] = name;
        };
        for (char name : std::string("abcd")) make(name);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

        std::vector<QWidget *> given;
        for (char name : c.order) given.push_back(stops[name]);
        orderTabsLast(given);
        make('e');
        stops['e']->show();

        std::string read;
        QWidget *first = given.front();
        first->setFocus(Qt::TabFocusReason);
        for (QWidget *at = first; read.size() < 10; at = QApplication::focusWidget()) {
            read += names.count(at) ? names[at] : '?';
            QTest::keyClick(at, Qt::Key_Tab);
            if (QApplication::focusWidget() == first) break;
        }
        EXPECT_EQ(read, c.read);
    }
}

} // namespace
