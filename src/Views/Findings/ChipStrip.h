#pragma once

#include <QList>
#include <QWidget>

class QAbstractButton;

// A row of chips that shows only whole ones: from the first chip in view, as many as the width
// holds, the rest hidden. It moves a chip at a time: a wheel turned either way, the arrow keys,
// Home and End on a focused chip (which move the focus along and bring that chip into view),
// showPrevious and showNext. Nothing is ever cut; chipsPrecede and chipsFollow say when chips are
// left before the first shown and past the last.
class ChipStrip : public QWidget {
    Q_OBJECT

public:
    explicit ChipStrip(int spacing, QWidget *parent = nullptr);

    // The chips, in order, replacing the ones before (deleted later: one may be handling its own
    // click). The chip first in view stays where it was, as far as the new chips go.
    void setChips(const QList<QWidget *> &chips);
    const QList<QWidget *> &chips() const { return m_chips; }

    int first() const { return m_first; }
    // Past the last chip shown, none (-1 when none is shown).
    int last() const { return m_last; }
    bool chipsPrecede() const { return m_first > 0; }
    bool chipsFollow() const { return m_last + 1 < m_chips.size(); }
    // Shows the chip whole, moving the strip as little as it can.
    void bringIntoView(int index);
    // Brings the chip before the first one shown into view.
    void showPrevious();
    // Brings the chip after the last one shown into view.
    void showNext();

    QSize sizeHint() const override;
    // As wide as the widest chip.
    QSize minimumSizeHint() const override;

signals:
    // Which chips are shown changed.
    void shownChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Places the chips from the first one on, the first moved back while the earlier ones fit too.
    void place();
    // Whether the chips from `from` to `to` fit side by side.
    bool fits(int from, int to) const;

    int m_spacing;
    QList<QWidget *> m_chips;
    int m_first = 0;
    int m_last = -1;
    int m_placedFirst = 0;
    int m_wheel = 0; // a wheel's turn not yet worth a chip
};

// A chip strip between the signs that bring the chips before and after into view, laid out by the
// row itself: chips that all fit take the whole row; once any is left out, both signs keep their
// room at every width, shown or not, so the chips never move under the pointer when one goes.
// The room is settled in the row's own resize, never by a layout told of it afterwards, so a sign
// shown while the window is being laid out is never left without it.
class ChipRow : public QWidget {
    Q_OBJECT

public:
    // Takes the strip and the signs as its children.
    ChipRow(ChipStrip *strip, QAbstractButton *earlier, QAbstractButton *more, int spacing, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    // Room for every chip, or for the widest between the two signs, whichever is narrower.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    void place();
    int signRoom() const;

    ChipStrip *m_strip;
    QAbstractButton *m_earlier;
    QAbstractButton *m_more;
    int m_spacing;
};
