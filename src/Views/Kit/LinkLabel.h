#pragma once

#include <QLabel>
#include <QUrl>

class QAbstractButton;

// A label that is one link: a Tab stop of its own, opened by a click or by Return, Enter or Space
// while it has the focus, each raising linkActivated with its address.
class LinkLabel : public QLabel {
    Q_OBJECT

public:
    explicit LinkLabel(QWidget *parent = nullptr);

    void setLink(const QUrl &url, const QString &text);
    QUrl url() const { return m_url; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    QUrl m_url;
};

// Return and Enter press a button drawn as a link, as Space and a click do; outside a dialog a
// push button takes neither.
void pressOnReturn(QAbstractButton *button);
