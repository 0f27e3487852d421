/*
 * Edits the store's EventFilter through a row of controls. Each control but Clear All copies the
 * current filter, changes one part and hands it back with setFilter; Clear All sets a default
 * EventFilter. refresh, run on every filterChanged and once at construction, redraws every control
 * from the filter alone, so a filter set elsewhere (a drill-down) shows here too. Chips come from
 * filterBarChips, each carrying the steps that undo its own part of the filter.
 */
#include "Views/Events/FilterBar.h"

#include "Engine/BSM/AuditCatalog.h"
#include "Engine/BSM/UserResolver.h"
#include "Store/AuditStore.h"
#include "Views/Kit/FilterChip.h"
#include "Views/Kit/Symbols.h"
#include "Views/Kit/TabOrder.h"

#include <QAction>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QStringList>
#include <QToolButton>

#include <algorithm>
#include <array>
#include <set>
#include <string>

namespace {

constexpr int barSpacing = 10;
constexpr int barPaddingH = 12;
constexpr int barPaddingV = 8;
constexpr int resultPickerWidth = 210;
constexpr int chipSpacing = 6;

// A preset's classes replace the filter's whole class set rather than adding to it.
struct Preset {
    const char *title; // a QAction text: "&&" is one ampersand
    std::set<std::string> classes;
};

// Built once, on the first call; each menu action copies its preset's class set.
const std::array<Preset, 5> &classPresets()
{
    static const std::array<Preset, 5> presets = {{
        {"Authentication && login", {"lo", "aa"}},
        {"Process execution", {"ex"}},
        {"Administrative", {"ad"}},
        {"File changes", {"fc", "fd", "fw", "fm"}},
        {"Network", {"nt"}},
    }};
    return presets;
}

// Doubles every ampersand so the text shows it as typed, not as a mnemonic marker: "a&b" becomes
// "a&&b".
QString escapedMnemonic(QString text)
{
    return text.replace(u'&', QLatin1String("&&"));
}

} // namespace

std::vector<FilterBarChip> filterBarChips(const EventFilter &filter)
{
    std::vector<FilterBarChip> chips;
    // Only these parts count as a drill-down; an end time alone does not.
    const bool drilledDown = filter.recordIDs || filter.pid || !filter.events.empty() || filter.start || filter.user;
    // A labelled drill-down is one chip, named by the label, whose removal clears every drill-down
    // part and the label. Each of its seven steps is its own setFilter when the chip is clicked,
    // so the store sees seven filter changes.
    if (filter.label && drilledDown) {
        chips.push_back({QString::fromStdString(*filter.label),
                         {[](EventFilter &f) { f.recordIDs.reset(); }, [](EventFilter &f) { f.pid.reset(); },
                          [](EventFilter &f) { f.events.clear(); }, [](EventFilter &f) { f.start.reset(); },
                          [](EventFilter &f) { f.end.reset(); }, [](EventFilter &f) { f.user.reset(); },
                          [](EventFilter &f) { f.label.reset(); }}});
        return chips;
    }
    // Otherwise one chip per part that is set, in this order; a label with no drill-down part
    // shows no chip.
    if (filter.pid) chips.push_back({"pid " + QString::number(*filter.pid), {[](EventFilter &f) { f.pid.reset(); }}});
    if (filter.user)
        chips.push_back({"user " + QString::fromStdString(UserResolver::shared().shortName(*filter.user)),
                         {[](EventFilter &f) { f.user.reset(); }}});
    if (!filter.events.empty()) {
        QStringList labels;
        for (uint16_t event : filter.events) labels << QString::fromStdString(AuditCatalog::shared().eventLabel(event));
        chips.push_back({labels.join(QLatin1String(", ")), {[](EventFilter &f) { f.events.clear(); }}});
    }
    // Either bound makes one chip, and removing it clears both.
    if (filter.start || filter.end)
        chips.push_back(
            {"time window", {[](EventFilter &f) { f.start.reset(); }, [](EventFilter &f) { f.end.reset(); }}});
    if (filter.recordIDs) chips.push_back({"selected records", {[](EventFilter &f) { f.recordIDs.reset(); }}});
    return chips;
}

QString classMenuTitle(const EventFilter &filter)
{
    // A set is already sorted, so {"lo", "ex"} gives "ex, lo".
    if (filter.classes.empty()) return QStringLiteral("All classes");
    QStringList names;
    for (const std::string &name : filter.classes) names << QString::fromStdString(name); // a set: already in order
    return names.join(QLatin1String(", "));
}

FilterBar::FilterBar(AuditStore &store, QWidget *parent) : QWidget(parent), m_store(store)
{
    setObjectName("filterBar");
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(barPaddingH, barPaddingV, barPaddingH, barPaddingV);
    layout->setSpacing(barSpacing);

    auto *picker = new QWidget(this);
    picker->setObjectName("resultPicker");
    picker->setAccessibleName("Result");
    picker->setFixedWidth(resultPickerWidth);
    auto *pickerLayout = new QHBoxLayout(picker);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->setSpacing(0);
    m_resultGroup = new QButtonGroup(this);
    m_resultGroup->setExclusive(true);
    // Each segment's button id is its ResultFilter's int value: a click casts the id back, and
    // refresh finds the segment with button(int(filter.result)).
    for (ResultFilter result : allResultFilters) {
        auto *segment = new QToolButton(picker);
        segment->setText(QString::fromLatin1(rawValue(result)));
        segment->setCheckable(true);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_resultGroup->addButton(segment, int(result));
        pickerLayout->addWidget(segment);
    }
    connect(m_resultGroup, &QButtonGroup::idClicked, this, [this](int id) {
        EventFilter filter = m_store.filter();
        filter.result = ResultFilter(id);
        m_store.setFilter(std::move(filter));
    });
    layout->addWidget(picker);

    m_classButton = new QToolButton(this);
    m_classButton->setObjectName("classMenu");
    m_classButton->setPopupMode(QToolButton::InstantPopup);
    m_classButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setSymbol(m_classButton, Symbol::squareStack3dUp);
    m_classMenu = new QMenu(m_classButton);
    m_classButton->setMenu(m_classMenu);
    buildClassMenu();
    layout->addWidget(m_classButton);

    m_presetsButton = new QToolButton(this);
    m_presetsButton->setObjectName("presetsMenu");
    m_presetsButton->setText("Presets");
    m_presetsButton->setPopupMode(QToolButton::InstantPopup);
    m_presetsButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setSymbol(m_presetsButton, Symbol::wandAndStars);
    auto *presets = new QMenu(m_presetsButton);
    for (const Preset &preset : classPresets()) {
        // The class set is copied into the lambda, so the action stays valid once the loop ends.
        presets->addAction(preset.title, this, [this, classes = preset.classes] {
            EventFilter filter = m_store.filter();
            filter.classes = classes;
            m_store.setFilter(std::move(filter));
        });
    }
    presets->addSeparator();
    // Sets only the result and leaves the classes as they are.
    presets->addAction("Failures only", this, [this] {
        EventFilter filter = m_store.filter();
        filter.result = ResultFilter::failure;
        m_store.setFilter(std::move(filter));
    });
    m_presetsButton->setMenu(presets);
    layout->addWidget(m_presetsButton);

    auto *chipScroll = new QScrollArea(this);
    chipScroll->setObjectName("chipRow");
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setWidgetResizable(true);
    // The chips' buttons take the focus, not the strip around them.
    chipScroll->setFocusPolicy(Qt::NoFocus);
    chipScroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A scroll area asks for far more height than one row of chips.
    chipScroll->setFixedHeight(std::max(m_classButton->sizeHint().height(), FilterChip("x", [] {}).sizeHint().height()));
    chipScroll->viewport()->setAutoFillBackground(false);
    m_chips = new QWidget(chipScroll);
    m_chips->setAutoFillBackground(false);
    m_chipLayout = new QHBoxLayout(m_chips);
    m_chipLayout->setContentsMargins(0, 0, 0, 0);
    m_chipLayout->setSpacing(chipSpacing);
    // The stretch stays last: refresh removes everything before it and inserts the new chips from
    // index 0.
    m_chipLayout->addStretch(1);
    chipScroll->setWidget(m_chips);
    layout->addWidget(chipScroll, 1);

    m_clearAll = new QPushButton("Clear All", this);
    m_clearAll->setFlat(true);
    // A default filter clears everything at once, labels and drill-downs included.
    connect(m_clearAll, &QPushButton::clicked, this, [this] { m_store.setFilter(EventFilter()); });
    layout->addWidget(m_clearAll);

    connect(&m_store, &AuditStore::filterChanged, this, &FilterBar::refresh);
    refresh();
}

// Inserting a class already chosen, or erasing one that isn't, leaves the set as it was, but
// setFilter still runs.
void FilterBar::setClass(const std::string &name, bool chosen)
{
    EventFilter filter = m_store.filter();
    if (chosen) {
        filter.classes.insert(name);
    } else {
        filter.classes.erase(name);
    }
    m_store.setFilter(std::move(filter));
}

void FilterBar::buildClassMenu()
{
    for (const AuditClassInfo &info : AuditCatalog::shared().selectableClasses()) {
        const QString title = QString::fromStdString(info.shortName) + QString::fromUtf8(" \u2014 ")
                              + QString::fromStdString(info.description);
        // Escaped because a short name or description may hold an ampersand.
        QAction *action = m_classMenu->addAction(escapedMnemonic(title));
        action->setCheckable(true);
        // The bare short name, which refresh matches against filter.classes; the shown title is
        // escaped and carries the description, so it can't be matched.
        action->setData(QString::fromStdString(info.shortName));
        // triggered passes the action's new checked state, so one handler both adds and removes
        // the class.
        connect(action, &QAction::triggered, this, [this, name = info.shortName](bool on) { setClass(name, on); });
    }
    // Kept so refresh can hide the separator and Clear Classes while no class is chosen.
    m_clearClassesSeparator = m_classMenu->addSeparator();
    m_clearClasses = m_classMenu->addAction("Clear Classes", this, [this] {
        EventFilter changed = m_store.filter();
        changed.classes.clear();
        m_store.setFilter(std::move(changed));
    });
}

void FilterBar::refresh()
{
    const EventFilter &filter = m_store.filter();
    // A result value with no segment leaves the picker's check where it was.
    if (QAbstractButton *segment = m_resultGroup->button(int(filter.result))) segment->setChecked(true);
    m_classButton->setText(escapedMnemonic(classMenuTitle(filter)));
    for (QAction *action : m_classMenu->actions()) {
        // Only the class entries are checkable, so Clear Classes is skipped here.
        if (action->isCheckable()) action->setChecked(filter.classes.contains(action->data().toString().toStdString()));
    }
    m_clearClassesSeparator->setVisible(!filter.classes.empty());
    m_clearClasses->setVisible(!filter.classes.empty());

    // A chip's own click may have brought us here: its widget goes later, not under its feet.
    while (m_chipLayout->count() > 1) {
        QLayoutItem *item = m_chipLayout->takeAt(0);
        item->widget()->hide();
        item->widget()->deleteLater();
        delete item;
    }
    int index = 0;
    for (FilterBarChip &chip : filterBarChips(filter)) {
        auto *widget = new FilterChip(
            chip.text,
            [this, steps = std::move(chip.removal)] {
                for (const auto &step : steps) {
                    EventFilter changed = m_store.filter();
                    step(changed);
                    m_store.setFilter(std::move(changed));
                }
            },
            m_chips);
        m_chipLayout->insertWidget(index++, widget);
        widget->show();
    }
    // Shown only while the filter is active, that is, while there is something to clear.
    m_clearAll->setVisible(filter.isActive());
    // The chips are made anew: Tab reads the bar left to right, them included.
    orderTabsAsLaidOut(this);
}
