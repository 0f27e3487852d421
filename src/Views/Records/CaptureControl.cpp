/*
 * Sets one capture button's text, symbol, style sheet and enabled state from the monitor state. A
 * running or starting monitor gets the stop form with the caller's text. Any other state gets a
 * white-on-accent "Start Monitoring" button, its corners and padding taken from the shape.
 */
#include "Views/Records/CaptureControl.h"

#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"

#include <QPushButton>

void CaptureControl::showState(QPushButton *button, const LiveMonitor::State &state, const QString &stopText,
                               ButtonShape shape)
{
    const bool starting = isStarting(state);
    if (isRunning(state) || starting) {
        button->setText(stopText);
        setSymbol(button, Symbol::stopFill);
        Style::setStyleSheet(button, QString());
        // While starting, the button already shows the stop form but stays disabled until the
        // state becomes running.
        button->setEnabled(!starting);
        return;
    }
    button->setText(QStringLiteral("Start Monitoring"));
    setSymbol(button, Symbol::playFill, Style::Tone::fixed(Qt::white));
    // The accent's fill is worked out again when the palette changes under the window.
    Style::setStyleSheet(button, [shape] {
        return QStringLiteral("QPushButton { background: %1; color: white; border-radius: %2px; "
                              "padding: %3px %4px; font-weight: 600; }")
            .arg(Style::fillUnderWhite(Style::accent()).name())
            .arg(shape.radius)
            .arg(shape.paddingV)
            .arg(shape.paddingH);
    });
    button->setEnabled(true);
}
