/*
 * Builds the inspector's token rows and the text they show. TokenContent::of decodes a BSMToken
 * once into its name, preview and fields, and TokenRow shares that content. The row's header is a
 * painted button whose geometry comes from TokenRow::parts(), which is worked out again from the
 * header's current width on every paint and size query. A click toggles the row and reports to the
 * inspector's callback. Field rows are built only on first opening, through inspectorRow, which
 * puts values longer than KeyValueRow::longValue into a LongText row.
 */
#include "Views/Records/TokenRow.h"

#include "Views/Kit/Elision.h"
#include "Engine/BSM/AuditCatalog.h"
#include "Engine/BSM/UserResolver.h"
#include "Views/Records/CellText.h"
#include "Views/Kit/Formatters.h"
#include "Views/Records/KeyValueRow.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"
#include "Views/Kit/WrappedText.h"
#include "Views/Records/TrailRead.h"

#include <QAction>
#include <QPainter>
#include <QStringList>
#include <QVBoxLayout>

#include <type_traits>

namespace {

constexpr int fieldSpacing = 3;
constexpr int fieldPadding = 4;
// As an expander lays out its header and content.
constexpr int tokenChevronFrame = 12;
constexpr int tokenHeaderSpacing = 6;
constexpr int tokenHeaderPadding = 2;
constexpr int tokenContentSpacing = 4;
constexpr int tokenContentIndent = 18;

// The parts joined by blanks as a cell shows them: the start and the end of a long list, read
// from either end without a walk over the rest.
QString joined(const std::vector<std::string> &parts)
{
    // head is built from the front until it passes the limit. The part that crosses the limit is
    // still appended, so head can overshoot by one part.
    const size_t limit = size_t(cellTextLimit);
    std::string head;
    size_t next = 0;
    for (; next < parts.size() && head.size() <= limit; ++next) {
        if (next) head += ' ';
        head += parts[next];
    }
    // The plain join is used only when every part was taken and the result still fits; otherwise
    // the two ends are handed to cellTextFromEnds.
    if (next == parts.size() && head.size() <= limit) return QString::fromStdString(head);
    // The end, gathered backwards and then put in order.
    std::vector<std::string_view> last;
    size_t tailSize = 0;
    // tailSize counts a blank for each part and stops once it passes half the limit. The parts are
    // collected last first, so they are reversed when joined.
    for (size_t i = parts.size(); i-- > 0 && tailSize <= limit / 2;) {
        last.push_back(parts[i]);
        tailSize += parts[i].size() + 1;
    }
    std::string tail;
    for (auto it = last.rbegin(); it != last.rend(); ++it) {
        if (it != last.rbegin()) tail += ' ';
        tail += *it;
    }
    return cellTextFromEnds(head, tail);
}

QString processPreview(const SubjectInfo &info)
{
    QString user;
    // An unset euid shows as an em dash. Otherwise the resolved user name is shown, falling back
    // to the number when the id has no name.
    if (info.euid == unsetID) {
        user = QString::fromUtf8("\u2014");
    } else {
        user = QString::fromStdString(UserResolver::shared().name(info.euid).value_or(std::to_string(info.euid)));
    }
    return "pid " + QString::number(info.pid) + QString::fromUtf8(" \u00B7 ") + user;
}

} // namespace

KeyValueRow *inspectorRow(const QString &key, const QString &value, bool monospaced, QWidget *parent)
{
    // A long value goes into a LongText row, which gets neither the minimum width nor the tooltip
    // set below.
    if (value.size() > KeyValueRow::longValue) return new KeyValueRow(key, LongText::of(value), parent);
    auto *row = new KeyValueRow(key, value, monospaced, parent);
    // A minimum width of 1 lets the layout narrow the label below the width of its longest word.
    row->valueText()->setMinimumWidth(1);
    row->valueText()->setToolTip(value);
    return row;
}

KeyValueRow *inspectorRow(const QString &key, std::string_view value, bool monospaced, std::shared_ptr<const void> keep,
                          TrailBytes trail, QWidget *parent)
{
    // keep travels with the value so that the bytes the view points into live as long as the row.
    if (qsizetype(value.size()) > KeyValueRow::longValue)
        return new KeyValueRow(key, LongText{JoinedText(value), std::move(keep), std::move(trail)}, parent);
    // A short value is copied into a QString and takes the plain path. Only the trail is added
    // afterwards.
    KeyValueRow *row = inspectorRow(key, QString::fromUtf8(value.data(), qsizetype(value.size())), monospaced, parent);
    row->setTrail(std::move(trail));
    return row;
}

QString tokenPreview(const BSMToken &token)
{
    // Each payload type picks its preview at compile time. Any type not listed falls through to
    // the token's length in bytes.
    return std::visit(
        [&token](const auto &payload) -> QString {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, Payload::Header>) {
                return QString::fromStdString(AuditCatalog::shared().eventLabel(payload.event));
            } else if constexpr (std::is_same_v<T, Payload::Subject> || std::is_same_v<T, Payload::Process>) {
                return processPreview(payload.info);
            } else if constexpr (std::is_same_v<T, Payload::ReturnValue>) {
                // A status of 0 reads as success and any other value as failure.
                return payload.status == 0 ? QStringLiteral("success") : QStringLiteral("failure");
            } else if constexpr (std::is_same_v<T, Payload::Path>) {
                return cellText(payload.path, Qt::ElideMiddle);
            } else if constexpr (std::is_same_v<T, Payload::Text>) {
                return cellText(payload.text, Qt::ElideMiddle);
            } else if constexpr (std::is_same_v<T, Payload::Arg>) {
                return cellText(payload.arg.name, Qt::ElideMiddle);
            } else if constexpr (std::is_same_v<T, Payload::ExecArgs>) {
                return joined(payload.args);
            } else if constexpr (std::is_same_v<T, Payload::SocketInet>) {
                // The address and port are joined without eliding.
                return QString::fromStdString(payload.address) + ":" + QString::number(payload.port);
            } else if constexpr (std::is_same_v<T, Payload::SocketUnix>) {
                return cellText(payload.path, Qt::ElideMiddle);
            } else if constexpr (std::is_same_v<T, Payload::Identity>) {
                return cellText(payload.identity.signingID, Qt::ElideMiddle);
            } else {
                return Format::count(token.length) + " bytes";
            }
        },
        token.payload);
}

QString tokenCopyText(const BSMToken &token)
{
    return TokenContent::of(token).copyText();
}

TokenContent TokenContent::of(const BSMToken &token)
{
    TokenContent content;
    content.id = token.id;
    content.name = QString::fromStdString(token.name());
    content.preview = tokenPreview(token);
    // User and group ids in the fields are resolved to names now, when the content is built, not
    // when the row is shown.
    content.fields = token.fields(UserResolver::shared());
    return content;
}

QString TokenContent::copyText() const
{
    // For example, a token named "path" with the single field ("path", "/bin/ls") copies as "path,
    // path=/bin/ls".
    QStringList parts{name};
    for (const auto &[label, value] : fields)
        parts << QString::fromStdString(label) + "=" + QString::fromStdString(value);
    return parts.join(QLatin1String(", "));
}

// This builds its own content, and of() leaves trail at its default, so copies from this row have
// no trail to check.
TokenRow::TokenRow(const BSMToken &token, bool expanded, std::function<void(bool)> setExpanded, QWidget *parent)
    : TokenRow(std::make_shared<const TokenContent>(TokenContent::of(token)), expanded, std::move(setExpanded), parent)
{}

namespace {

QFont nameFont()
{
    QFont font = Style::monospaced(Style::callout());
    font.setWeight(QFont::Medium);
    return font;
}

QFont typeFont()
{
    return Style::monospaced(Style::caption());
}

QString typeText(uint8_t id)
{
    return QString::asprintf("0x%02x", id);
}

// The header of a token row, painted as an expander's header with labels would be: the chevron,
// the name, the type byte, and the preview elided into half the room left (the other half a
// stretch, as a box layout shares it). The colours are worked out as it paints, so they follow the
// palette.
class TokenHeader : public QAbstractButton {
public:
    TokenHeader(const TokenRow *row, QWidget *parent) : QAbstractButton(parent), m_row(row)
    {
        setObjectName("expanderHeader");
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics caption(Style::caption());
        // The natural width stops after the type, then one spacing and the whole preview.
        return {m_row->parts().type.right() + 1 + tokenHeaderSpacing
                    + caption.horizontalAdvance(m_row->content().preview) + 1,
                height()};
    }
    QSize minimumSizeHint() const override
    {
        // Room for the preview's ellipsis at least, as an elided label asks.
        const QFontMetrics caption(Style::caption());
        // The minimum leaves room for three ellipsis widths after the type instead of the preview.
        return {m_row->parts().type.right() + 1 + tokenHeaderSpacing
                    + 3 * caption.horizontalAdvance(QStringLiteral("\u2026")),
                height()};
    }

    static int height()
    {
        // The tallest of the three fonts, plus padding above and below, gives the line its height.
        const int tallest = std::max({QFontMetrics(nameFont()).height(), QFontMetrics(typeFont()).height(),
                                      QFontMetrics(Style::caption()).height()});
        return tallest + 2 * tokenHeaderPadding;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const TokenRow::Parts parts = m_row->parts();
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        // The icon's side is the smaller of the chevron frame and a caption line's height.
        const int size = std::min(tokenChevronFrame, QFontMetrics(Style::caption()).height());
        // The rotation pivots on the chevron's centre, so at 90 degrees the right-pointing chevron
        // points down while the row is open.
        painter.translate(QRectF(parts.chevron).center());
        painter.rotate(m_row->isExpanded() ? 90 : 0);
        symbolIcon(Symbol::chevronRight, Style::Role::secondaryText)
            .paint(&painter, QRect(-size / 2, -size / 2, size, size));
        painter.restore();
        const auto text = [&](const QRect &rect, const QFont &font, const QColor &color, const QString &shown,
                              Qt::Alignment alignment) {
            painter.setFont(font);
            painter.setPen(color);
            painter.drawText(rect, int(alignment | Qt::AlignVCenter), shown);
        };
        const TokenContent &content = m_row->content();
        text(parts.name, nameFont(), parts.nameColor, content.name, Qt::AlignLeft);
        text(parts.type, typeFont(), parts.typeColor, typeText(content.id), Qt::AlignLeft);
        // The preview is right-aligned inside its rectangle, which sits against the header's right
        // edge.
        text(parts.preview, Style::caption(), parts.previewColor, parts.shownPreview, Qt::AlignRight);
    }
    // The whole line is the hit area, whatever it paints.
    bool hitButton(const QPoint &position) const override { return rect().contains(position); }

private:
    const TokenRow *m_row;
};

} // namespace

TokenRow::TokenRow(std::shared_ptr<const TokenContent> shown, bool expanded, std::function<void(bool)> setExpanded,
                   QWidget *parent)
    : QWidget(parent), m_content(std::move(shown)), m_setExpanded(std::move(setExpanded))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(tokenContentSpacing);
    // The header reads its layout back from this row through parts(), which needs m_header, so
    // m_header is set here before any paint can happen.
    m_header = new TokenHeader(this, this);
    m_header->setToolTip(m_content->preview);
    m_header->setAccessibleName(
        QStringList{m_content->name, typeText(m_content->id), m_content->preview}.join(QStringLiteral(", ")));
    m_header->setAccessibleDescription(expanded ? "expanded" : "collapsed");
    layout->addWidget(m_header);
    m_expanded = expanded;
    // A row that starts open builds its fields now, below the header.
    if (expanded) makeFields();
    // A click flips the row through setExpanded, which notifies no one, and then tells the
    // inspector.
    connect(m_header, &QAbstractButton::clicked, this, [this] {
        const bool open = !m_expanded;
        this->setExpanded(open);
        if (m_setExpanded) m_setExpanded(open);
    });

    auto *copy = new QAction("Copy Token", this);
    // The copy is checked against the content's trail, and the text is built only when the action
    // fires.
    connect(copy, &QAction::triggered, this,
            [this] { TrailRead::copyMade(m_content->trail.get(), m_content->copyText(), this); });
    addAction(copy);
    // With ActionsContextMenu, Qt builds the menu from the widget's actions, which here is the
    // single copy action.
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

void TokenRow::setExpanded(bool expanded)
{
    // Repeating the current state is a no-op, so the inspector can set every row without
    // rebuilding anything.
    if (expanded == m_expanded) return;
    m_expanded = expanded;
    m_header->setAccessibleDescription(expanded ? "expanded" : "collapsed");
    if (expanded) makeFields();
    // The fields are hidden on close, not destroyed, so reopening shows the same widgets.
    if (m_fields) m_fields->setVisible(expanded);
    m_header->update();
}

void TokenRow::makeFields()
{
    if (m_fields) return;
    m_fields = new QWidget(this);
    auto *fields = new QVBoxLayout(m_fields);
    fields->setContentsMargins(tokenContentIndent, fieldPadding, 0, fieldPadding);
    fields->setSpacing(fieldSpacing);
    // Each field passes m_content as keep, which keeps the shared content, and so its strings,
    // alive for the field rows.
    for (const auto &[label, value] : m_content->fields)
        fields->addWidget(
            inspectorRow(QString::fromStdString(label), value, true, m_content, m_content->trail, m_fields));
    layout()->addWidget(m_fields);
}

TokenRow::Parts TokenRow::parts() const
{
    const int width = m_header->width();
    const int height = m_header->height();
    const auto advance = [](const QFont &font, const QString &text) {
        return QFontMetrics(font).horizontalAdvance(text);
    };
    Parts parts;
    parts.chevron = QRect(0, 0, tokenChevronFrame, height);
    int x = tokenChevronFrame + tokenHeaderSpacing;
    parts.name = QRect(x, 0, advance(nameFont(), m_content->name), height);
    x = parts.name.right() + 1 + tokenHeaderSpacing;
    parts.type = QRect(x, 0, advance(typeFont(), typeText(m_content->id)), height);
    x = parts.type.right() + 1 + tokenHeaderSpacing;
    // Clamped at zero, so a header narrower than its name and type gets an empty preview instead
    // of a negative width.
    const int room = std::max(0, width - x);
    // The preview takes the larger half of the room left, and the rest stays blank. For example, a
    // width of 300 with x at 150 gives a preview of 75 starting at 225, and a room of 151 gives
    // 76.
    const int preview = room - room / 2;
    parts.preview = QRect(width - preview, 0, preview, height);
    parts.shownPreview = elidedText(QFontMetricsF(Style::caption()), m_content->preview, Qt::ElideMiddle, preview);
    // The colours are read on every call, so a palette change shows up on the next paint.
    parts.nameColor = m_header->palette().color(QPalette::WindowText);
    parts.typeColor = Style::tertiaryText();
    parts.previewColor = Style::secondaryText();
    return parts;
}
