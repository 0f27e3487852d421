#pragma once

#include <QFontMetricsF>
#include <QString>

// The text cut with "…" where the mode says, as QFontMetricsF::elidedText cuts it, but never wider
// than the width: elidedText measures the parts it keeps apart, and joined around the "…" they can
// come out a pixel or two wider, which a painter then cuts through the last glyph.
QString elidedText(const QFontMetricsF &metrics, const QString &text, Qt::TextElideMode mode, qreal width);
// A phrase cut at its end where it is too wide: after the last whole word that fits before the
// "…" ("Background monitoring…", not "Background monitoring stopp…"); inside the first word only
// when not even that one fits.
QString elidedAtWordEnd(const QFontMetricsF &metrics, const QString &text, qreal width);
