#pragma once

#include <QColor>
#include <QFrame>
#include <QPalette>

// A frame filled with a rounded rectangle whose colour is worked out from the palette each time
// it is painted, so it follows a palette switch: a style sheet keeps the colours of the palette
// it met.
class RoundedFill : public QFrame {
public:
    using Fill = QColor (*)(const QPalette &);

    RoundedFill(qreal radius, Fill fill, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_radius;
    Fill m_fill;
};
