/*
 * Runs the shell's commands against an AuditStore: opening trail files, loading system or sample
 * trails, closing all trails, and writing the events or a findings report to a chosen file. Every
 * panel and alert goes through the function table that dialogs() returns. Its defaults are the
 * local runOpenPanel, runSavePanel and showErrorAlert, so replacing a member changes every flow at
 * once. run dispatches a Command with panels parented on the anchor's window. bind wires a QAction
 * to run and, through follow, recomputes State whenever the records, the filtered set or the
 * findings change.
 */
#include "Views/Actions.h"

#include "Platform/DesktopOpen.h"
#include "Store/AuditStore.h"
#include "Store/NativePath.h"
#include "Engine/Export/FindingsReport.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>

namespace {

// Returns the chosen URLs in the panel's order, or an empty list when the panel is cancelled.
QList<QUrl> runOpenPanel(QWidget *parent)
{
    QFileDialog dialog(parent, QString::fromUtf8(Actions::openPanelTitle));
    // The non-native dialog, so the panel can carry its message line.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    // The message row is added only when the dialog's layout is a grid. rowCount() is one past the
    // last row, so the label spans the full width below the existing controls.
    if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout())) {
        auto *message = new QLabel(QString::fromUtf8(Actions::openPanelMessage), &dialog);
        grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
    }
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedUrls();
}

QUrl runSavePanel(QWidget *parent, const QString &defaultName, const QString &filter)
{
    // The caption is left empty, and the suggested location is the default name under the
    // process's current directory.
    return QFileDialog::getSaveFileUrl(parent, QString(), QUrl::fromLocalFile(QDir::current().filePath(defaultName)),
                                       filter);
}

// The chosen file's bytes, to write to; empty when the panel was cancelled or gave no local file.
std::string chosenPath(const QUrl &url)
{
    return NativePath::fromUrl(url).toStdString();
}

void showErrorAlert(QWidget *parent, const QString &message)
{
    // The alert deletes itself when closed and opens without blocking. It is window-modal over a
    // parent and application-modal without one.
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quillmarsh"), message, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box->open();
}

} // namespace

namespace Actions {

Dialogs &dialogs()
{
    // Built once, on the first call. Tests assign its members through the returned reference, and
    // every later flow uses the replacement.
    static Dialogs current{runOpenPanel, runSavePanel, showErrorAlert};
    return current;
}

void openWebLink(const QUrl &url, QWidget *from)
{
    // QPointer turns into null if the window is destroyed, so a failure reported late never
    // touches a deleted widget.
    const QPointer<QWidget> window = from ? from->window() : nullptr;
    const auto tell = [window, url] {
        // The window may have closed while the opener tried.
        if (window)
            dialogs().showError(window,
                                QStringLiteral("No web browser could open \u201C%1\u201D.").arg(url.toDisplayString()));
    };
    // tell is handed to openOnDesktop and is also called here when openOnDesktop returns false.
    if (!openOnDesktop(url, tell)) tell();
}

void openPanel(AuditStore &store, QWidget *parent)
{
    const QList<QUrl> urls = dialogs().openFiles(parent);
    // A cancelled panel leaves the store untouched.
    if (urls.isEmpty()) return;
    store.open(urls, TrailSource::Kind::file);
}

void exportEvents(const AuditStore &store, Exporter::Format format, QWidget *parent)
{
    // The csv flag picks both the filter and, through format, the suggested file name; any other
    // format gets the JSON filter.
    const bool csv = format == Exporter::Format::csv;
    const std::string path = chosenPath(
        dialogs().saveFile(parent, QString::fromStdString(Exporter::defaultFileName(format)),
                           csv ? QStringLiteral("CSV (*.csv)") : QStringLiteral("JSON (*.json)")));
    if (path.empty()) return;
    // Taken once the dialog has closed: what changed while it was open (a trail closed) is left
    // out. The selection keeps its snapshot alive while the file is written.
    const RecordSelection records = store.filtered();
    try {
        // The exporter reads records by index through this accessor, which borrows the local
        // selection for the length of the call.
        Exporter::exportEvents({records.size(), [&records](size_t i) -> const AuditRecord & { return records[i]; }},
                               format, path);
    } catch (const std::exception &error) {
        // A write failure thrown as std::exception becomes an alert on parent; other exception
        // types propagate.
        dialogs().showError(parent, QString::fromStdString(error.what()));
    }
}

void exportFindings(const AuditStore &store, QWidget *parent)
{
    const std::string path = chosenPath(dialogs().saveFile(parent, QString::fromUtf8(Exporter::findingsReportFileName),
                                                           QStringLiteral("Markdown (*.md)")));
    if (path.empty()) return;
    // Taken only after the save panel closed, like the selection in exportEvents.
    const AnalysisSnapshot analysis = store.analysisSnapshot();
    std::vector<Exporter::ReportSource> sources;
    // Each open trail's name and record count becomes one row of the report's source list.
    for (const TrailSource &source : store.sources()) sources.push_back({source.name, source.recordCount});
    // The trails the findings were made from: one lost fails the report.
    Exporter::TrailsRead read;
    // Every record a finding cites is looked up in the same snapshot; an ID with no record there
    // is skipped.
    for (const Finding &finding : analysis->findings)
        for (const int64_t id : finding.recordIDs)
            if (const AuditRecord *record = analysis->record(id)) read.add(*record);
    try {
        Exporter::exportFindings(analysis->findings, sources, analysis->stats, path, read);
    } catch (const std::exception &error) {
        dialogs().showError(parent, QString::fromStdString(error.what()));
    }
}

State state(const AuditStore &store)
{
    return {!store.records().empty(), !store.filtered().empty(), !store.findings().empty()};
}

void run(Command command, AuditStore &store, QWidget *anchor)
{
    // A null anchor gives unparented panels, and the alert is then application-modal.
    QWidget *parent = anchor ? anchor->window() : nullptr;
    switch (command) {
    case Command::openTrail: openPanel(store, parent); return;
    // The loads run in the background; their progress and failures show in the window.
    case Command::loadSystemTrails: store.loadSystemTrails(); return;
    case Command::openSample: store.openSample(); return;
    case Command::closeAllTrails: store.closeAll(); return;
    case Command::exportEventsCSV: exportEvents(store, Exporter::Format::csv, parent); return;
    case Command::exportEventsJSON: exportEvents(store, Exporter::Format::json, parent); return;
    case Command::exportFindingsReport: exportFindings(store, parent); return;
    }
}

void follow(AuditStore &store, QObject *context, std::function<void(const State &)> apply)
{
    // The store is captured by reference, so it must outlive context. The connections end when
    // context is destroyed.
    const auto update = [&store, apply = std::move(apply)] { apply(state(store)); };
    for (auto signal : {&AuditStore::recordsChanged, &AuditStore::filteredChanged, &AuditStore::findingsChanged})
        QObject::connect(&store, signal, context, update);
    // Called once at once, so the surface matches the store before any signal arrives.
    update();
}

QAction *bind(QAction *action, Command command, AuditStore &store, QWidget *anchor,
              std::function<void(QAction *, const State &)> rule)
{
    // The connection is owned by the action. The anchor is held by QPointer, so a deleted anchor
    // reaches run as null.
    QObject::connect(action, &QAction::triggered, action,
                     [command, &store, anchor = QPointer<QWidget>(anchor)] { run(command, store, anchor); });
    // Without a rule, the action is never updated from the state.
    if (rule) follow(store, action, [action, rule = std::move(rule)](const State &current) { rule(action, current); });
    return action;
}

} // namespace Actions
