#pragma once

#include "Engine/Analysis/Finding.h"
#include "Views/ScreenWidget.h"

#include <optional>

class AuditStore;
class ChipStrip;
class ContentUnavailable;
class FindingDetail;
class FindingsTableModel;
class MasterDetail;
class QComboBox;
class QLabel;
class QMenu;
class QTableView;
class QToolButton;

// The findings of the loaded trails: a minimum severity, tactic chips and the toolbar search
// narrow them; the table sorts them; the inspector explains the selected one; double-click and the
// row menu lead to the evidence on the Events screen. The selection is a finding id kept by the
// screen, so it survives a search that hides its row.
class FindingsView : public ScreenWidget {
    Q_OBJECT

public:
    explicit FindingsView(const ViewContext &context, QWidget *parent = nullptr);

    QString searchPrompt() const override;

    QComboBox *minimumPicker() const { return m_minimum; }
    QTableView *table() const { return m_table; }
    QWidget *mainView() const override;
    FindingsTableModel *model() const { return m_model; }
    QLabel *countLabel() const { return m_count; }
    ContentUnavailable *emptyOverlay() const { return m_empty; }
    // The chips in strip order.
    QList<QToolButton *> chips() const;
    // The strip that shows the chips, whole ones only.
    ChipStrip *chipStrip() const { return m_chipStrip; }
    // The detail of the selected finding, or null while the placeholder shows.
    FindingDetail *detail() const;
    std::optional<Uuid> selection() const { return m_selection; }
    // The row's menu, empty when the row names no finding of the store. Owned by the view.
    QMenu *contextMenuForRow(int row);
    // The double-click action of a row.
    void openRow(int row);

protected:
    std::any ownPlace() const override;
    void restoreOwnPlace(const std::any &place) override;
    std::any rowIdentity(int row) const override;
    int rowWithIdentity(const std::any &identity) const override;
    bool rowsPending() const override;

private:
    struct OwnPlace {
        std::optional<Uuid> selection;
        int minimum;
    };
    QWidget *makeHeader(QWidget *parent);
    void reload();
    void rederive();
    void rebuildChips();
    void updateDetail();
    void updateCountAndOverlay();
    std::optional<Finding> findingOfRow(int row) const;

    AuditStore &m_store;
    QComboBox *m_minimum = nullptr;
    ChipStrip *m_chipStrip = nullptr;
    QToolButton *m_earlier = nullptr;
    QToolButton *m_more = nullptr;
    QLabel *m_count = nullptr;
    QTableView *m_table = nullptr;
    FindingsTableModel *m_model = nullptr;
    ContentUnavailable *m_empty = nullptr;
    MasterDetail *m_frame = nullptr;
    std::optional<Uuid> m_selection;
};
