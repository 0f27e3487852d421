/*
 * Turns a symbol name into a QIcon. Without a tone it first tries the desktop theme through a
 * fixed name table; otherwise, or when the theme has no match, it uses SymbolEngine over the
 * bundled SVG. The engine renders the SVG's shape, floods it with the ink of the moment, and keeps
 * each colour, size and scale once in QPixmapCache. The remaining functions list and test bundled
 * names, or put the icon on a button, action or label and record the name as its "symbol"
 * property.
 */
#include "Views/Kit/Symbols.h"

#include "Views/Kit/Style.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIconEngine>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <map>

// Every symbol is a bundled SVG (resources/symbols, compiled in under :/symbols): black on a
// 24-unit grid, its ink applied when it is drawn. A "fill" variant has its inner mark cut out of the
// shape, so the mark shows whatever lies behind the icon, as the platform's symbols do.

namespace {

// Root of the compiled-in resources. symbolFile and symbolNames both build on it, so the two agree
// on which names exist.
const QString symbolFolder = QStringLiteral(":/symbols/");
// Kept outside symbolFolder, so symbolNames never lists it and hasSymbol never reports it.
const QString missingSymbol = QStringLiteral(":/symbol-missing.svg");

QString symbolFile(const QString &name)
{
    // Rejecting a slash keeps a name from reaching outside the symbol folder. An empty or unknown
    // name yields an empty string, which callers take as "no such symbol".
    if (name.isEmpty() || name.contains('/')) return {};
    const QString file = symbolFolder + name + QStringLiteral(".svg");
    return QFile::exists(file) ? file : QString();
}

// Freedesktop icon names that fit a symbol shown in the text colour.
QString themeName(const QString &symbol)
{
    // Built once, on the first call. Only these names ever use the desktop theme; every other name
    // always draws the bundled SVG.
    static const std::map<QString, QString> table = {
        {Symbol::arrowClockwise, "view-refresh"},
        {Symbol::arrowDownDoc, "document-import"},
        {Symbol::arrowRight, "go-next"},
        {Symbol::book, "help-contents"},
        {Symbol::chevronLeft, "go-previous"},
        {Symbol::chevronRight, "go-next"},
        {Symbol::doc, "text-x-generic"},
        {Symbol::docOnDoc, "edit-copy"},
        {Symbol::exclamationMarkTriangle, "dialog-warning"},
        {Symbol::gearShape2, "preferences-system"},
        {Symbol::infoCircle, "dialog-information"},
        {Symbol::network, "network-wired"},
        {Symbol::pause, "media-playback-pause"},
        {Symbol::playFill, "media-playback-start"},
        {Symbol::plusRectangleOnFolder, "document-open"},
        {Symbol::recordCircle, "media-record"},
        {Symbol::squareAndArrowUp, "document-export"},
        {Symbol::stopFill, "media-playback-stop"},
        {Symbol::terminal, "utilities-terminal"},
    };
    // An unmapped symbol yields an empty name, which symbolIcon treats as "use the SVG".
    const auto found = table.find(symbol);
    return found == table.end() ? QString() : found->second;
}

// Draws in the tone given, a role worked out afresh from the palette of the moment, or in the
// palette's text colour without one.
class SymbolEngine : public QIconEngine {
public:
    SymbolEngine(QString name, Style::Tone tone, QString file)
        : m_name(std::move(name)), m_tone(std::move(tone)), m_file(std::move(file))
    {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // With no device the ratio falls back to 1. Example: a 16x16 rect on a ratio-2 screen asks
        // for a 32x32 image tagged with ratio 2, so it fills the rect sharply.
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1;
        painter->drawPixmap(rect, scaledPixmap((QSizeF(rect.size()) * scale).toSize(), mode, state, scale));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1);
    }

    // QIcon hands over the size in device pixels already.
    QPixmap scaledPixmap(const QSize &pixels, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        // A zero or negative size gives a null pixmap rather than an empty image.
        if (pixels.isEmpty()) return {};
        // Table cells repaint the same few badges over and over: draw each variant once.
        const QColor color = ink(mode);
        // The key holds everything the result depends on: file, ink as eight hex digits, pixel
        // size and scale. A palette change yields a new ink and so a new entry instead of a stale
        // picture.
        const QString cacheKey = QStringLiteral("qm-symbol:%1:%2:%3x%4:%5")
                                     .arg(m_file)
                                     .arg(color.rgba(), 8, 16)
                                     .arg(pixels.width())
                                     .arg(pixels.height())
                                     .arg(scale);
        QPixmap result;
        if (QPixmapCache::find(cacheKey, &result)) return result;
        // Premultiplied ARGB, cleared to transparent, so only the SVG's own coverage carries alpha
        // into the fill below.
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            // The drawing stays square and centred in a non-square size. Example: 32x24 gives side
            // 24, offset by 4 on the x axis and 0 on the y axis.
            const int side = std::min(pixels.width(), pixels.height());
            QSvgRenderer svg(m_file);
            svg.render(&painter, QRectF((pixels.width() - side) / 2.0, (pixels.height() - side) / 2.0, side, side));
            // SourceIn keeps the rendered alpha and replaces every colour with the ink. This is
            // why the SVGs' own black never shows, and why cut-out marks stay see-through.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(image.rect(), color);
        }
        result = QPixmap::fromImage(image);
        // Tagging the ratio makes a painter draw the device-pixel image at its logical size.
        result.setDevicePixelRatio(scale);
        QPixmapCache::insert(cacheKey, result);
        return result;
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        // These are only sizes offered to Qt; scaledPixmap renders whatever size is asked for.
        return {{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}};
    }

    // The clone shares name, tone and file, so a copied QIcon draws the same picture.
    QIconEngine *clone() const override { return new SymbolEngine(m_name, m_tone, m_file); }
    QString key() const override { return QStringLiteral("QuillmarshSymbol"); }
    QString iconName() override { return m_name; }

private:
    QColor ink(QIcon::Mode mode) const
    {
        const QPalette palette = QApplication::palette();
        // The colour is read from the application palette at each draw, so a role-based tone
        // follows palette changes.
        QColor color = m_tone.isValid() ? m_tone.color() : palette.color(QPalette::WindowText);
        if (mode == QIcon::Selected)
            color = m_tone.isValid() ? Style::onSelection(color) : palette.color(QPalette::HighlightedText);
        // Disabled keeps 35% of the current alpha; an opaque ink becomes 0.35.
        if (mode == QIcon::Disabled) color.setAlphaF(color.alphaF() * 0.35f);
        return color;
    }

    QString m_name;
    Style::Tone m_tone;
    QString m_file;
};

} // namespace

QIcon symbolIcon(const QString &name, const Style::Tone &tone)
{
    // Only an untinted request may use the theme, so a tinted symbol is the same on every desktop.
    if (!tone.isValid()) {
        const QString theme = themeName(name);
        if (!theme.isEmpty() && QIcon::hasThemeIcon(theme)) return QIcon::fromTheme(theme);
    }
    const QString file = symbolFile(name);
    // An unknown name still gets an engine, drawing the missing-symbol SVG, so callers never
    // receive a null icon.
    return QIcon(new SymbolEngine(name, tone, file.isEmpty() ? missingSymbol : file));
}

QPixmap symbolPixmap(const QString &name, int size, const Style::Tone &tone, qreal devicePixelRatio)
{
    // The pixmap is square; the ratio lets the icon render at device resolution.
    return symbolIcon(name, tone).pixmap(QSize(size, size), devicePixelRatio);
}

bool hasSymbol(const QString &name)
{
    return !symbolFile(name).isEmpty();
}

QStringList symbolNames()
{
    // Sorted by file name; chopping four characters removes ".svg".
    QStringList names = QDir(symbolFolder).entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name);
    for (QString &name : names) name.chop(4);
    return names;
}

void setSymbol(QAbstractButton *button, const QString &name, const Style::Tone &tone)
{
    button->setIcon(symbolIcon(name, tone));
    // The name is stored after the icon is set, so the property always matches what is shown.
    button->setProperty("symbol", name);
}

void setSymbol(QAction *action, const QString &name, const Style::Tone &tone)
{
    action->setIcon(symbolIcon(name, tone));
    action->setProperty("symbol", name);
}

void setSymbol(QLabel *label, const QString &name, int size, const Style::Tone &tone)
{
    // A label keeps a picture, drawn again for a new palette.
    const QIcon icon = symbolIcon(name, tone);
    // The lambda holds its own copy of the icon and the size, and re-renders at the label's
    // current device pixel ratio each time it runs.
    Style::keepStyled(label, "symbol", [label, icon, size] {
        label->setPixmap(icon.pixmap(QSize(size, size), label->devicePixelRatioF()));
    });
    // The label is fixed at the picture's size so layouts cannot stretch or shrink it around the
    // symbol.
    label->setFixedSize(size, size);
    label->setProperty("symbol", name);
}
