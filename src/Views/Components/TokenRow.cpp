/*
 * Builds the inspector's view of one BSM token. tokenPreview makes a one-line summary per payload
 * type, and TokenContent::of gathers the id, name, preview and labelled fields. TokenRow shows
 * these in an expander: the name, hex type and preview in the header, and one inspector row per
 * field. The content is shared through a shared_ptr that long field rows also hold, so the text
 * their values refer to stays alive. A context-menu action copies the token as its name followed
 * by label=value pairs.
 */
#include "Views/Components/TokenRow.h"

#include "Engine/BSM/AuditCatalog.h"
#include "Engine/BSM/UserResolver.h"
#include "Views/Components/CellText.h"
#include "Views/Components/Clipboard.h"
#include "Views/Components/ElidedLabel.h"
#include "Views/Components/Expander.h"
#include "Views/Components/Formatters.h"
#include "Views/Components/KeyValueRow.h"
#include "Views/Components/Style.h"
#include "Views/Components/WrappedText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QAction>
#include <QStringList>
#include <QVBoxLayout>

#include <type_traits>

namespace {

constexpr int fieldSpacing = 3;
constexpr int fieldPadding = 4;

// The parts joined by blanks as a cell shows them: the start and the end of a long list, read
// from either end without a walk over the rest.
QString joined(const std::vector<std::string> &parts)
{
    // With limit 10 and parts "aaaa", "bbbb", "cccc": head becomes "aaaa bbbb" (9), then "aaaa
    // bbbb cccc" (14), which is over the limit, so the tail is built. The tail takes "cccc"
    // (tailSize 5, still within 5) and then "bbbb" (10), giving "bbbb cccc".
    const size_t limit = size_t(cellTextLimit);
    std::string head;
    size_t next = 0;
    for (; next < parts.size() && head.size() <= limit; ++next) {
        if (next) head += ' ';
        head += parts[next];
    }
    // The whole list fit within the limit, so it is returned uncut.
    if (next == parts.size() && head.size() <= limit) return QString::fromStdString(head);
    // The end, gathered backwards and then put in order.
    std::vector<std::string_view> last;
    size_t tailSize = 0;
    // tailSize counts each part plus one blank, and the loop checks it before adding, so the tail
    // can pass half the limit by one part.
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
    // An unset euid shows an em dash. Otherwise the resolved user name is used, or the number when
    // there is none.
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
    // Values longer than longValue go to a long-text row. Shorter ones keep their full text in a
    // tooltip, and a minimum width of 1 lets the layout narrow them.
    if (value.size() > KeyValueRow::longValue) return new KeyValueRow(key, LongText::of(value), parent);
    auto *row = new KeyValueRow(key, value, monospaced, parent);
    row->valueText()->setMinimumWidth(1);
    row->valueText()->setToolTip(value);
    return row;
}

KeyValueRow *inspectorRow(const QString &key, std::string_view value, bool monospaced, std::shared_ptr<const void> keep,
                          QWidget *parent)
{
    // A long value stays in its original bytes as JoinedText; keep holds whatever owns them.
    if (qsizetype(value.size()) > KeyValueRow::longValue)
        return new KeyValueRow(key, LongText{JoinedText(value), std::move(keep)}, parent);
    return inspectorRow(key, QString::fromUtf8(value.data(), qsizetype(value.size())), monospaced, parent);
}

QString tokenPreview(const BSMToken &token)
{
    return std::visit(
        [&token](const auto &payload) -> QString {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, Payload::Header>) {
                return QString::fromStdString(AuditCatalog::shared().eventLabel(payload.event));
            } else if constexpr (std::is_same_v<T, Payload::Subject> || std::is_same_v<T, Payload::Process>) {
                return processPreview(payload.info);
            } else if constexpr (std::is_same_v<T, Payload::ReturnValue>) {
                // Status 0 is success; any other status is failure.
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
                return QString::fromStdString(payload.address) + ":" + QString::number(payload.port);
            } else if constexpr (std::is_same_v<T, Payload::SocketUnix>) {
                return cellText(payload.path, Qt::ElideMiddle);
            } else if constexpr (std::is_same_v<T, Payload::Identity>) {
                return cellText(payload.identity.signingID, Qt::ElideMiddle);
            } else {
                // Payload types without a case of their own show the token's length in bytes.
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
    content.fields = token.fields(UserResolver::shared());
    return content;
}

QString TokenContent::copyText() const
{
    QStringList parts{name};
    // Fields are joined in the order token.fields returned them.
    for (const auto &[label, value] : fields)
        parts << QString::fromStdString(label) + "=" + QString::fromStdString(value);
    return parts.join(QLatin1String(", "));
}

TokenRow::TokenRow(const BSMToken &token, bool expanded, std::function<void(bool)> setExpanded, QWidget *parent)
    : TokenRow(std::make_shared<const TokenContent>(TokenContent::of(token)), expanded, std::move(setExpanded), parent)
{}

TokenRow::TokenRow(std::shared_ptr<const TokenContent> shown, bool expanded, std::function<void(bool)> setExpanded,
                   QWidget *parent)
    : QWidget(parent), m_content(std::move(shown))
{
    auto *header = new QWidget;
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    auto *name = new QLabel(m_content->name, header);
    QFont nameFont = Style::monospaced(Style::callout());
    nameFont.setWeight(QFont::Medium);
    name->setFont(nameFont);
    headerLayout->addWidget(name);
    // The type byte is shown in hex with at least two digits, so id 20 reads "0x14".
    auto *type = new QLabel(QString::asprintf("0x%02x", m_content->id), header);
    type->setObjectName("typeByte");
    Style::setTextStyle(type, Style::monospaced(Style::caption()), Style::tertiaryText());
    headerLayout->addWidget(type);
    headerLayout->addStretch(1);
    auto *preview = new ElidedLabel(m_content->preview, Qt::ElideMiddle, header);
    preview->setObjectName("preview");
    preview->setAlignment(Qt::AlignRight);
    // The Ignored horizontal policy lets the preview shrink to any width and elide, so it never
    // widens the row.
    preview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    Style::setTextStyle(preview, Style::caption(), Style::secondaryText());
    headerLayout->addWidget(preview, 1);

    auto *content = new QWidget;
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, fieldPadding, 0, fieldPadding);
    contentLayout->setSpacing(fieldSpacing);
    // Field rows are built only when the row is made expanded; a collapsed row gets an empty
    // content widget.
    if (expanded) {
        for (const auto &[label, value] : m_content->fields)
            contentLayout->addWidget(inspectorRow(QString::fromStdString(label), value, true, m_content, content));
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *expander = new Expander(header, content, expanded, this);
    // Each toggle of the expander is passed on to setExpanded with its new state.
    connect(expander, &Expander::expandedChanged, this,
            [setExpanded = std::move(setExpanded)](bool open) { setExpanded(open); });
    layout->addWidget(expander);

    auto *copy = new QAction("Copy Token", this);
    // The copied text comes from the shared content, not from the widgets.
    connect(copy, &QAction::triggered, this, [this] { copyToClipboard(m_content->copyText()); });
    addAction(copy);
    setContextMenuPolicy(Qt::ActionsContextMenu);
}
