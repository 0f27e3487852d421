#pragma once

#include <QFontMetricsF>
#include <QString>

// The text cut with "…" where the mode says, as QFontMetricsF::elidedText cuts it, but never wider
// than the width: elidedText measures the parts it keeps apart, and joined around the "…" they can
// come out a pixel or two wider, which a painter then cuts through the last glyph.
QString elidedText(const QFontMetricsF &metrics, const QString &text, Qt::TextElideMode mode, qreal width);
