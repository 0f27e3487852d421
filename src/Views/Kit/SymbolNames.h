/*
 * Names each bundled symbol once, as a compile-time string that is also its SVG's file name
 * without the extension, and then gathers every name again in one array. Because the pointers are
 * inline constexpr, each has a single definition however many sources include the header. Callers
 * pass them where a QString is taken, as symbolIcon, the setSymbol helpers and the theme table in
 * Symbols.cpp do. The array is the only place the whole set can be walked at once.
 */
#pragma once

#include <array>

// The symbols the screens show, each named once here: a constant names resources/symbols/<name>.svg.
// A new one goes into `all` too, which the tests hold to the bundled SVGs both ways.
namespace Symbol {

// The string keeps its dots exactly as the file is named. symbolFile accepts dots and rejects only
// an empty name or one containing a slash, so the spelling here must match the SVG on disk letter
// for letter.
inline constexpr const char *arrowClockwise = "arrow.clockwise";
inline constexpr const char *arrowDownDoc = "arrow.down.doc";
inline constexpr const char *arrowRight = "arrow.right";
inline constexpr const char *arrowRightCircle = "arrow.right.circle";
inline constexpr const char *arrowUpRightCircle = "arrow.up.right.circle";
inline constexpr const char *bellBadge = "bell.badge";
inline constexpr const char *boltHorizontalCircle = "bolt.horizontal.circle";
inline constexpr const char *boltShield = "bolt.shield";
inline constexpr const char *book = "book";
inline constexpr const char *chartBarXAxis = "chart.bar.xaxis";
// A name and its ".fill" twin are separate files and separate constants. Symbols.cpp draws the
// fill variant with its inner mark cut out of the shape, so both entries have to exist for both
// looks.
inline constexpr const char *checkmark = "checkmark";
inline constexpr const char *checkmarkCircleFill = "checkmark.circle.fill";
inline constexpr const char *checkmarkSeal = "checkmark.seal";
inline constexpr const char *checkmarkShield = "checkmark.shield";
inline constexpr const char *checkmarkShieldFill = "checkmark.shield.fill";
inline constexpr const char *chevronLeft = "chevron.left";
inline constexpr const char *chevronLeftForwardSlashChevronRight = "chevron.left.forwardslash.chevron.right";
inline constexpr const char *chevronRight = "chevron.right";
// This is one of the names themeName in Symbols.cpp maps to a freedesktop icon. Untinted, it may
// therefore show the desktop theme's picture rather than this SVG.
inline constexpr const char *doc = "doc";
inline constexpr const char *docBadgeGearShape = "doc.badge.gearshape";
inline constexpr const char *docBadgePlus = "doc.badge.plus";
inline constexpr const char *docOnDoc = "doc.on.doc";
inline constexpr const char *docTextMagnifyingGlass = "doc.text.magnifyingglass";
inline constexpr const char *dotRadioWavesLeftAndRight = "dot.radiowaves.left.and.right";
inline constexpr const char *ellipsisCircle = "ellipsis.circle";
inline constexpr const char *exclamationMarkCircle = "exclamationmark.circle";
inline constexpr const char *exclamationMarkShield = "exclamationmark.shield";
inline constexpr const char *exclamationMarkShieldFill = "exclamationmark.shield.fill";
inline constexpr const char *exclamationMarkTriangle = "exclamationmark.triangle";
inline constexpr const char *exclamationMarkTriangleFill = "exclamationmark.triangle.fill";
inline constexpr const char *flameFill = "flame.fill";
// The trailing digit belongs to the file name ("gearshape.2"); the identifier keeps it rather than
// spelling it out.
inline constexpr const char *gearShape2 = "gearshape.2";
inline constexpr const char *globe = "globe";
inline constexpr const char *infoCircle = "info.circle";
inline constexpr const char *lightbulb = "lightbulb";
inline constexpr const char *line3HorizontalDecreaseCircle = "line.3.horizontal.decrease.circle";
inline constexpr const char *listBulletRectangle = "list.bullet.rectangle";
inline constexpr const char *listNumber = "list.number";
inline constexpr const char *lockShield = "lock.shield";
inline constexpr const char *menuBarRectangle = "menubar.rectangle";
inline constexpr const char *network = "network";
inline constexpr const char *number = "number";
// The plain pause and the filled play are a deliberate pair of different variants. Each also has
// its own freedesktop mapping in themeName, so which look appears still depends on whether a tone
// is passed.
inline constexpr const char *pause = "pause";
inline constexpr const char *person2 = "person.2";
inline constexpr const char *playFill = "play.fill";
inline constexpr const char *plusRectangleOnFolder = "plus.rectangle.on.folder";
inline constexpr const char *point3ConnectedTrianglePathDotted = "point.3.connected.trianglepath.dotted";
inline constexpr const char *questionMarkCircle = "questionmark.circle";
inline constexpr const char *questionMarkSquareDashed = "questionmark.square.dashed";
inline constexpr const char *recordCircle = "record.circle";
// The shield family (plain, half-filled, slashed, badged, with x, check, lock and bolt) are
// distinct files. Picking a neighbour by mistake still compiles and still resolves to a real SVG,
// so only the picture shows the slip.
inline constexpr const char *shield = "shield";
inline constexpr const char *shieldLeftHalfFilled = "shield.lefthalf.filled";
inline constexpr const char *shieldLeftHalfFilledBadgeCheckmark = "shield.lefthalf.filled.badge.checkmark";
inline constexpr const char *shieldSlash = "shield.slash";
inline constexpr const char *sidebarRight = "sidebar.right";
inline constexpr const char *squareAndArrowUp = "square.and.arrow.up";
inline constexpr const char *squareStack3dUp = "square.stack.3d.up";
inline constexpr const char *stopFill = "stop.fill";
inline constexpr const char *terminal = "terminal";
inline constexpr const char *terminalFill = "terminal.fill";
inline constexpr const char *testTube2 = "testtube.2";
inline constexpr const char *wandAndStars = "wand.and.stars";
inline constexpr const char *waveformBadgeMagnifyingGlass = "waveform.badge.magnifyingglass";
inline constexpr const char *waveformPathEcg = "waveform.path.ecg";
inline constexpr const char *xmarkCircle = "xmark.circle";
inline constexpr const char *xmarkCircleFill = "xmark.circle.fill";
inline constexpr const char *xmarkOctagon = "xmark.octagon";
inline constexpr const char *xmarkOctagonFill = "xmark.octagon.fill";
// The last constant. Any constant added below it must also be added to the array that follows.
inline constexpr const char *xmarkShield = "xmark.shield";

// The array deduces its element type and length from the initializer, so adding a name here grows
// it without touching any size. The entries follow the same order as the constants above.
inline constexpr std::array all = {
    arrowClockwise,
    arrowDownDoc,
    arrowRight,
    arrowRightCircle,
    arrowUpRightCircle,
    bellBadge,
    boltHorizontalCircle,
    boltShield,
    book,
    chartBarXAxis,
    checkmark,
    checkmarkCircleFill,
    checkmarkSeal,
    checkmarkShield,
    checkmarkShieldFill,
    chevronLeft,
    chevronLeftForwardSlashChevronRight,
    chevronRight,
    doc,
    docBadgeGearShape,
    docBadgePlus,
    docOnDoc,
    docTextMagnifyingGlass,
    dotRadioWavesLeftAndRight,
    ellipsisCircle,
    exclamationMarkCircle,
    exclamationMarkShield,
    exclamationMarkShieldFill,
    exclamationMarkTriangle,
    exclamationMarkTriangleFill,
    flameFill,
    gearShape2,
    globe,
    infoCircle,
    lightbulb,
    line3HorizontalDecreaseCircle,
    listBulletRectangle,
    listNumber,
    lockShield,
    menuBarRectangle,
    network,
    number,
    pause,
    person2,
    playFill,
    plusRectangleOnFolder,
    point3ConnectedTrianglePathDotted,
    questionMarkCircle,
    questionMarkSquareDashed,
    recordCircle,
    shield,
    shieldLeftHalfFilled,
    shieldLeftHalfFilledBadgeCheckmark,
    shieldSlash,
    sidebarRight,
    squareAndArrowUp,
    squareStack3dUp,
    stopFill,
    terminal,
    terminalFill,
    testTube2,
    wandAndStars,
    waveformBadgeMagnifyingGlass,
    waveformPathEcg,
    xmarkCircle,
    xmarkCircleFill,
    xmarkOctagon,
    xmarkOctagonFill,
    xmarkShield,
};

} // namespace Symbol
