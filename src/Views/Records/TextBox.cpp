/*
 * Shows a block of monospaced text on a rounded panel, with a context menu whose single item
 * copies the text. A short text goes into a WrappedText label over a fill that paintEvent draws. A
 * text longer than KeyValueRow::longValue goes into a LineBox of wrapped lines that draws its own
 * panel, so paintEvent does nothing then. Both constructors finish with addCopyMenu, which must
 * run after the view exists because it checks m_box. Copying goes through TrailRead::copyMade with
 * the trail the text came from.
 */
#include "Views/Records/TextBox.h"

#include "Views/Records/KeyValueRow.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/WrappedText.h"
#include "Views/Records/TrailRead.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
constexpr int padding = 8;
constexpr qreal cornerRadius = 6;
constexpr double fillOpacity = 0.5;
} // namespace

TextBox::TextBox(const QString &text, const QString &copyTitle, QWidget *parent) : QWidget(parent), m_text(text)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    m_label = new WrappedText(text, this);
    Style::setTextStyle(m_label, Style::monospaced(Style::callout()));
    // The label's own Copy menu would hide ours.
    m_label->setContextMenuPolicy(Qt::NoContextMenu);
    layout->addWidget(m_label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // This constructor never creates a LineBox, so m_box stays null and addCopyMenu only wires the
    // widget's own menu.
    addCopyMenu(copyTitle);
}

TextBox::TextBox(LongText text, const QString &copyTitle, QWidget *parent) : QWidget(parent), m_trail(text.trail)
{
    auto *layout = new QVBoxLayout(this);
    // The limit is a QString length compared as size_t. A text exactly at longValue still takes
    // the label path.
    if (text.size() <= size_t(KeyValueRow::longValue)) {
        m_text = text.toQString();
        layout->setContentsMargins(padding, padding, padding, padding);
        m_label = new WrappedText(m_text, this);
        Style::setTextStyle(m_label, Style::monospaced(Style::callout()));
        m_label->setContextMenuPolicy(Qt::NoContextMenu);
        layout->addWidget(m_label);
    } else {
        // The box paints the same panel and padding itself.
        layout->setContentsMargins(0, 0, 0, 0);
        // The copy into m_long has to happen before text is moved into wrappedLines on the next
        // line, because text() rebuilds the whole string from m_long.
        m_long = text;
        m_box = new LineBox(wrappedLines(std::move(text)), KeyValueRow::longValueLines, this);
        m_box->setFont(Style::monospaced(Style::callout()));
        m_box->setContextMenuPolicy(Qt::NoContextMenu);
        layout->addWidget(m_box);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addCopyMenu(copyTitle);
}

QString TextBox::text() const
{
    // A long text is rebuilt into one QString on every call, for example on each copy, rather than
    // held twice.
    return m_long ? m_long->toQString() : m_text;
}

void TextBox::addCopyMenu(const QString &copyTitle)
{
    m_copy = new QAction(copyTitle, this);
    // The copy hands over the trail and the whole text. For the QString constructor, m_trail keeps
    // its default value.
    connect(m_copy, &QAction::triggered, this, [this] { TrailRead::copyMade(m_trail.get(), text(), this); });
    setContextMenuPolicy(Qt::CustomContextMenu);
    // The LineBox takes its own right clicks. Its requests are re-emitted in TextBox coordinates
    // so that the single handler below places the popup under the pointer.
    if (m_box) {
        m_box->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(m_box, &QWidget::customContextMenuRequested, this,
                [this](const QPoint &at) { emit customContextMenuRequested(m_box->mapTo(this, at)); });
    }
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        auto *menu = new QMenu(this);
        // A fresh menu is built for each request and deleted when it closes. m_copy is owned by
        // the TextBox, so it outlives every menu.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addAction(m_copy);
        menu->popup(mapToGlobal(at));
    });
}

void TextBox::paintEvent(QPaintEvent *)
{
    // For a long text the LineBox fills the whole widget, because the margins are zero, and paints
    // the panel itself.
    if (m_box) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The fill covers the whole widget, padding included, so the text sits padding pixels inside
    // the rounded edge.
    path.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(path, Style::withOpacity(Style::quaternaryText(), fillOpacity));
}
