/*
 * Builds a disclosure row: a header button over an indented content frame, stacked in one column.
 * A click toggles the state, and apply() carries it to the chevron's rotation, the button's
 * accessible description and the frame's visibility. The button's accessible name is read from the
 * header once, at construction, so later changes to the header's text do not reach it.
 */
#include "Views/Kit/Expander.h"

#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr int spacing = 4;
constexpr int headerSpacing = 6;
constexpr int chevronFrame = 12;
constexpr int headerPadding = 2;
constexpr int contentIndent = 18;

// What a header shows, read out as the button's name: its labels' texts and the names of the
// widgets that paint their own, in order.
QString headerName(const QWidget *header)
{
    // A null header gives an empty name; a header that is itself a label gives its own text.
    if (!header) return {};
    if (const auto *label = qobject_cast<const QLabel *>(header)) return label->text();
    QStringList parts;
    // findChildren searches the whole subtree, so nested labels count too. A label gives its text
    // and any other widget its accessible name; empty texts are skipped.
    for (const QWidget *part : header->findChildren<QWidget *>()) {
        const QString text = qobject_cast<const QLabel *>(part) ? static_cast<const QLabel *>(part)->text()
                                                                : part->accessibleName();
        if (!text.isEmpty()) parts << text;
    }
    return parts.join(QStringLiteral(", "));
}

class Chevron : public QWidget {
public:
    explicit Chevron(QWidget *parent) : QWidget(parent)
    {
        setFixedWidth(chevronFrame);
        // Clicks pass through the chevron to the header button it sits on.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    bool expanded = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // At most the 12-pixel frame, and smaller when the caption font's line height is less than
        // that.
        const int size = std::min(chevronFrame, QFontMetrics(Style::caption()).height());
        // Rotating by 90 degrees about the centre turns the right-pointing chevron to point down
        // while the row is expanded.
        painter.translate(width() / 2.0, height() / 2.0);
        painter.rotate(expanded ? 90 : 0);
        symbolIcon(Symbol::chevronRight, Style::Role::secondaryText)
            .paint(&painter, QRect(-size / 2, -size / 2, size, size));
    }
};

class HeaderButton : public QAbstractButton {
public:
    HeaderButton(QWidget *header, QWidget *parent) : QAbstractButton(parent)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, headerPadding, 0, headerPadding);
        row->setSpacing(headerSpacing);
        chevron = new Chevron(this);
        chevron->setProperty("symbol", Symbol::chevronRight);
        row->addWidget(chevron);
        // Labels inside a button take its Button role and paint in ButtonText; the header's own
        // role keeps the caller's text colours.
        if (header) header->setBackgroundRole(QPalette::Window);
        // The header takes all spare width; without a header, a stretch keeps the chevron at the
        // left.
        if (header) row->addWidget(header, 1);
        else row->addStretch(1);
    }
    Chevron *chevron = nullptr;

    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

protected:
    // The header and the chevron paint themselves; the window rings the focus.
    void paintEvent(QPaintEvent *) override {}
    // The whole rectangle is the hit area, whatever the header draws.
    bool hitButton(const QPoint &position) const override { return rect().contains(position); }
};
} // namespace

Expander::Expander(QWidget *header, QWidget *content, bool expanded, QWidget *parent)
    : QWidget(parent), m_expanded(expanded), m_content(content)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    m_button = new HeaderButton(header, this);
    m_button->setObjectName("expanderHeader");
    m_button->setAccessibleName(headerName(header));
    column->addWidget(m_button);
    m_contentFrame = new QWidget(this);
    auto *indent = new QVBoxLayout(m_contentFrame);
    indent->setContentsMargins(contentIndent, 0, 0, 0);
    if (content) indent->addWidget(content);
    column->addWidget(m_contentFrame);
    // Only this click path emits expandedChanged; a call to setExpanded from the caller changes
    // the state without emitting it.
    connect(m_button, &QAbstractButton::clicked, this, [this] {
        setExpanded(!m_expanded);
        emit expandedChanged(m_expanded);
    });
    // Brings the chevron, the description and the content's visibility in line with the initial
    // state, which setExpanded would skip as unchanged.
    apply();
}

void Expander::setExpanded(bool expanded)
{
    if (expanded == m_expanded) return;
    m_expanded = expanded;
    apply();
}

void Expander::apply()
{
    static_cast<HeaderButton *>(m_button)->chevron->expanded = m_expanded;
    static_cast<HeaderButton *>(m_button)->chevron->update();
    m_button->setAccessibleDescription(m_expanded ? "expanded" : "collapsed");
    m_contentFrame->setVisible(m_expanded);
}
