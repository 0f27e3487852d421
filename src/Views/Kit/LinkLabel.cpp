#include "Views/Kit/LinkLabel.h"

#include "Views/Kit/Style.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace {

bool opensLink(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    return modifiers == Qt::NoModifier
           && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space);
}

// Return and Enter on the button it watches click it.
class ReturnPresses : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (opensLink(key) && key->key() != Qt::Key_Space) {
                static_cast<QAbstractButton *>(watched)->animateClick();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

LinkLabel::LinkLabel(QWidget *parent) : QLabel(parent)
{
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
}

void LinkLabel::setLink(const QUrl &url, const QString &text)
{
    m_url = url;
    Style::setLinkText(this, url, text);
    setToolTip(url.toString());
}

void LinkLabel::keyPressEvent(QKeyEvent *event)
{
    if (opensLink(event) && m_url.isValid()) {
        event->accept();
        emit linkActivated(m_url.toString(QUrl::FullyEncoded));
        return;
    }
    QLabel::keyPressEvent(event);
}

void LinkLabel::focusInEvent(QFocusEvent *event)
{
    QLabel::focusInEvent(event);
    // Reached by Tab, the link itself is marked, so the focus is seen where the keys act, and the
    // next Tab goes on from it: one stop, not the label and then the link within it.
    if (event->reason() == Qt::TabFocusReason) QLabel::focusNextPrevChild(true);
    else if (event->reason() == Qt::BacktabFocusReason) QLabel::focusNextPrevChild(false);
}

void pressOnReturn(QAbstractButton *button)
{
    button->installEventFilter(new ReturnPresses(button));
}
