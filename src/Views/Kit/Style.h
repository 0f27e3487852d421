#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QPainter;
class QLabel;
class QRectF;
class QUrl;
class QWidget;

// Text styles and colours every screen shares. Fonts are relative to the application font, so
// they follow the desktop's size; colours follow the application palette where the platform's
// own ones would (secondary and tertiary text, accent, separator, panel background).
namespace Style {

enum class TextStyle { largeTitle, title, title2, title3, headline, body, callout, subheadline, caption, caption2 };

QFont font(TextStyle style);
QFont largeTitle();
QFont title();
QFont title2();
QFont title3();
QFont headline(); // bold body
QFont body();
QFont callout();
QFont subheadline();
QFont caption();
QFont caption2();

// The same font in the fixed-pitch family, at the same size and weight.
QFont monospaced(const QFont &font);
QFont withWeight(QFont font, QFont::Weight weight);
QFont semibold(const QFont &font);

// Text colours: the palette's text colour at about 55 %, 30 % and 18 %, except that secondary and
// tertiary text are made as opaque as they must be to reach 4.5:1 against every background text
// stands on (tertiary just there, secondary a step beyond). Quaternary is for fills, not text.
QColor primaryText();
QColor secondaryText();
QColor tertiaryText();
QColor quaternaryText();
QColor accent();    // the palette's highlight
QColor separator(); // the palette's mid colour
// Link text: the accent, made as dark (or light) as it must be to read at 4.5:1 on every text
// background.
QColor link();
// The panel background of cards and tiles: a step off the window background.
QColor secondaryBackground();

// Fixed named colours.
QColor red();
QColor orange();
QColor yellow();
QColor green();
QColor mint();
QColor teal();
QColor cyan();
QColor blue();
QColor indigo();
QColor purple();
QColor pink();
QColor brown();
QColor gray();

// What a colour is for, named where a view chooses it: the style's colours, which the palette of
// the moment makes (the functions above).
enum class Role { primaryText, secondaryText, tertiaryText, quaternaryText, accent, separator, link };
QColor color(Role role);

// A colour as a view hands it to the style to keep: a role, worked out from the palette again each
// time it is used (a desktop switching to dark under the open window), or a fixed colour, which
// stays itself whatever the palette, even one that equals a role's colour now. None: the widget's
// own colour. A colour becomes a tone only by name (fixed): what secondaryText() gives is a colour,
// and handed over as one it would quietly stop following the palette.
class Tone {
public:
    Tone() = default;
    Tone(Role role) : m_role(role) {}
    static Tone fixed(const QColor &color)
    {
        Tone tone;
        tone.m_fixed = color;
        return tone;
    }

    bool isValid() const { return m_role || m_fixed.isValid(); }
    std::optional<Role> role() const { return m_role; }
    // The colour now: the role's from the palette of the moment, or the fixed one.
    QColor color() const { return m_role ? Style::color(*m_role) : m_fixed; }

    bool operator==(const Tone &) const = default;

private:
    std::optional<Role> m_role;
    QColor m_fixed;
};

// colour at the given opacity (0..1), multiplied with its own alpha.
QColor withOpacity(QColor color, double opacity);

// Contrast as WCAG 2.1 defines it (1 to 21), of a colour (its alpha laid over the background)
// against an opaque background.
double contrast(const QColor &foreground, const QColor &background);
// The least contrast text must have: 4.5:1, or 3:1 for large text (18.66 px bold, 24 px otherwise).
inline constexpr double textContrast = 4.5;
inline constexpr double largeTextContrast = 3.0;
double requiredContrast(const QFont &font);
// The backgrounds text stands on: the window, a card, a list's base and alternate rows.
std::vector<QColor> textBackgrounds();
// A named colour as text: the colour itself where it reads at 4.5:1 on every text background, else
// the same hue mixed toward the text colour until it does (darker on a light palette, lighter on a
// dark one). With a tint, each background is first washed with the colour at that opacity, as a
// badge's capsule is.
QColor ink(const QColor &color, double tintUnder = 0);
// A fill that white text reads on at 4.5:1: the colour, darkened as far as needed.
QColor fillUnderWhite(const QColor &color);
// The least contrast a symbol (a badge, an icon) must have against what it stands on.
inline constexpr double graphicContrast = 3.0;
// A symbol's colour on a selected row: the colour where it stands out 3:1 from the selection
// colour, else mixed toward the selection's text colour until it does.
QColor onSelection(const QColor &color);

// Sets a widget's foreground text colour (QPalette::WindowText and Text) and font in one call. A
// role is worked out again whenever the palette changes (keepStyled); a fixed colour is made
// legible as text (ink), against the backgrounds of the moment.
void setTextStyle(QWidget *widget, const QFont &font, Tone tone = {});

// Shows one link in a rich-text label, in the link role, set again whenever the palette changes: a
// rich text's link is in the application palette's own link colour of when it was set, whatever the
// label's palette, and that may not read (pure blue on a dark window).
void setLinkText(QLabel *label, const QUrl &url, const QString &text);

// Runs restyle now and again whenever the palette changes under the widget (a desktop switching to
// dark mode while the window is open), so that what it worked out from the old palette is worked
// out from the new one. A later call with the same key replaces the earlier one.
void keepStyled(QWidget *widget, const char *key, std::function<void()> restyle);
// Sets the widget's style sheet now and again, before any other restyle, whenever the palette
// changes: a widget under a style sheet keeps the palette it had when the sheet was set, so one set
// any other way stays in the old palette. Colours in the sheet come from their roles each time.
void setStyleSheet(QWidget *widget, std::function<QString()> sheet);
void setStyleSheet(QWidget *widget, const QString &sheet);

// Card and tile background: rounded rectangle (radius 12) in the panel background, stroked inside
// its edge with the separator at 60 %.
inline constexpr double panelRadius = 12;
void paintPanel(QPainter &painter, const QRectF &rect);
// A capsule filled with the colour at the opacity (badges, chips).
void paintCapsule(QPainter &painter, const QRectF &rect, const QColor &fill);

} // namespace Style
