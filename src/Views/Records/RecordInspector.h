#pragma once

#include "Engine/Record/AuditRecord.h"
#include "Views/Kit/DetailPane.h"
#include "Views/Kit/PoolWork.h"
#include "Views/Records/TokenRow.h"

#include <QPointer>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class Expander;
class QLayout;
class QPushButton;
class QTimer;
class QVBoxLayout;

// One titled block of the inspector and its key-value rows.
struct InspectorRow {
    QString key;
    QString value;
    bool monospaced = false;

    bool operator==(const InspectorRow &) const = default;
};

struct InspectorSection {
    QString title;
    std::vector<InspectorRow> rows;
    size_t more = 0; // rows past the limit, left out
};

// At most this many rows of one list (paths, sockets, texts, arguments), and of token rows: a
// record of millions of tokens is shown by its first ones and a count of the rest.
inline constexpr size_t inspectorRowLimit = 500;

// The record's field sections that apply to it, in order ("Command line" aside, which is a block
// of its own): "Subject", "Target process", "Objects", "Code signing identity", "Arguments & text".
std::vector<InspectorSection> inspectorSections(const AuditRecord &record);
// "AUE_OPEN · event 72 · classes fr,fw"
QString inspectorIdentityLine(const AuditRecord &record);

// One record in full: header, field sections, the tokens re-decoded from its bytes, and the raw
// bytes as a hex dump. Shows the record it is handed; which token rows are open and whether the
// hex dump is shown are its own state, kept while the host hands it other records (the open rows
// close when the record changes, the hex dump stays as it was).
//
// Whatever the record, the inspector costs the main thread what a small one does: a big record's
// tokens are decoded on the pool (the token list shows a busy indicator until they land), long
// texts and the hex dump are boxes that make only the lines in view, and the copy items make
// their text when chosen, on the pool for a big record. The rows past the first screenful (of up
// to 500 tokens, paths or arguments) are added a slice at a time on later turns of the event loop;
// another record drops the rest. Opening or closing rows never builds the pane anew.
class RecordInspector : public DetailPane {
    Q_OBJECT

public:
    explicit RecordInspector(QWidget *parent = nullptr);

    void setRecord(const AuditRecord &record);
    // Records larger than this are decoded on the pool, smaller ones at once.
    static constexpr size_t decodeAtOnceLimit = 64 * 1024;
    bool isDecoding() const { return m_decoding.pending(); }
    // Rows are still being added, or opened or closed, on later turns.
    bool isFilling() const { return !m_pending.empty() || m_synced < m_rows.size(); }
    // Back to a fresh inspector: no record, hex dump hidden, every token row closed.
    void reset();
    const std::optional<AuditRecord> &record() const { return m_record; }

    bool showHex() const { return m_showHex; }
    void setShowHex(bool show);
    const std::set<int> &expandedTokens() const { return m_expandedTokens; }
    void setTokenExpanded(int position, bool expanded);
    // "Expand All" / "Collapse All".
    void toggleAllTokens();

    // The decoded tokens of a record: the rows to show and how many there are in all. Tokens past
    // the rows are counted and let go of, and a decode on the pool stops once another record is set.
    struct Tokens {
        std::vector<std::shared_ptr<const TokenContent>> rows; // at most inspectorRowLimit
        size_t count = 0;
        QString error; // the record's decode error, empty when it decoded
    };
    static std::shared_ptr<const Tokens> decode(const AuditRecord &record);

private:
    using Step = std::function<void()>;

    void rebuild();
    void tokensLanded(std::shared_ptr<const Tokens> tokens);
    // Adds a widget to the column, above its closing stretch.
    void addToColumn(QWidget *widget);
    void added(QWidget *widget);
    void hold(QLayout *layout);
    QWidget *header(const AuditRecord &record, QWidget *parent);
    // `shortText` is the command line, read already, unless it is too long to lay out whole.
    QWidget *commandLineBlock(const QString &shortText, QWidget *parent);
    void queueSection(const InspectorSection &data);
    // The token list's title row (with the busy indicator or "Expand All"); its rows are queued
    // right after it.
    QWidget *tokensBlock();
    QWidget *rawBlock(const AuditRecord &record, QWidget *parent);
    void updateToggle();
    // Runs at least `steps` of the work left, then more while the budget lasts, and leaves the rest
    // to a later turn.
    void fill(size_t steps, std::chrono::nanoseconds budget);
    // Widgets made on a later turn join the end of the window's focus chain: Tab still goes down
    // the column in its order.
    void orderFocus();
    size_t screenful() const;
    void scrollBack();

    std::optional<AuditRecord> m_record;
    std::shared_ptr<const AuditRecord> m_kept; // the record, for boxes that read it later
    std::shared_ptr<const Tokens> m_tokens;    // null while decoding
    PoolWork::Latest m_decoding;
    bool m_showHex = false;
    std::set<int> m_expandedTokens;
    int m_tokenCount = 0; // token rows shown

    // The column shown now and its parts, and what is still to be added to it, in order.
    QWidget *m_column = nullptr;
    QWidget *m_tokensBlock = nullptr;
    QVBoxLayout *m_tokenLayout = nullptr;
    QPushButton *m_toggle = nullptr;
    Expander *m_raw = nullptr;
    std::vector<TokenRow *> m_rows; // the token rows made so far, by position
    size_t m_synced = 0;            // the rows before this one are open or closed as they should be
    std::deque<Step> m_pending;
    std::vector<QPointer<QLayout>> m_held; // the column's layouts, waiting while a slice is added
    QTimer *m_filling = nullptr;
    // Where the pane was scrolled to, put back as the rows come in; -1 once there or scrolled away.
    int m_scrollWanted = -1;
    bool m_scrolling = false;
};
