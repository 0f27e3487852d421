/*
 * Tests the export actions by swapping the global save-file and error dialogs for lambdas that
 * record what name and filter were offered, answer with a chosen path, and collect error messages.
 * Each test loads a trail into an AuditStore, may narrow it with an event filter, then calls
 * exportEvents or exportFindings and checks the written file and the collected errors. The dialogs
 * are shared state, so SetUp saves them before replacing them and TearDown puts them back. The
 * non-UTF-8 case runs a disabled child test in a separate process and checks the files it wrote
 * from its parent.
 */
#include "Views/Actions.h"

#include "Engine/Record/FileMapping.h"
#include "Engine/Record/TrailBytes.h"
#include "Store/NativePath.h"
#include "support/NonUtf8Names.h"
#include "support/ShellFixture.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <langinfo.h>
#include <sys/stat.h>

namespace {

class ActionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        // Saved so TearDown can restore them; otherwise later tests would call lambdas that
        // capture a destroyed fixture.
        m_saved = Actions::dialogs();
        // Returns m_chosen when set, else a file URL for m_answer, or an empty URL when m_answer
        // is empty, which the exports take as a cancel.
        Actions::dialogs().saveFile = [this](QWidget *, const QString &name, const QString &filter) {
            m_offered.push_back({name, filter});
            if (!m_chosen.isEmpty()) return m_chosen;
            return m_answer.isEmpty() ? QUrl() : QUrl::fromLocalFile(m_answer);
        };
        Actions::dialogs().showError = [this](QWidget *, const QString &message) { m_errors << message; };
        // A zero delay lets setFilter start filtering at once instead of waiting.
        m_store.setFilterDelay(std::chrono::milliseconds(0));
        ASSERT_TRUE(ShellFixture::load(m_store, {ShellFixture::writeTrail(m_folder, "incident.bsm",
                                                                          ShellFixture::incidentTrail())}));
    }
    void TearDown() override { Actions::dialogs() = m_saved; }

    // Waits for both a filteredChanged signal and filtering to be over; checking isFiltering alone
    // could pass before the new filter had started.
    void filter(std::set<uint16_t> events)
    {
        EventFilter f;
        f.events = std::move(events);
        QSignalSpy published(&m_store, &AuditStore::filteredChanged);
        m_store.setFilter(f);
        ASSERT_TRUE(waitUntil([&] { return published.count() > 0 && !m_store.isFiltering(); }));
    }
    // A file that cannot be opened gives an empty list, so a missing export counts as zero lines;
    // SkipEmptyParts drops the blank part after a trailing newline.
    QStringList lines(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir m_folder;
    AuditStore m_store;
    Actions::Dialogs m_saved;
    QString m_answer;
    QUrl m_chosen; // taken over m_answer when set: what a native panel gives for any name
    std::vector<std::pair<QString, QString>> m_offered;
    QStringList m_errors;
};

TEST_F(ActionsTest, EventsExportWritesExactlyTheFilteredRecords)
{
    m_answer = m_folder.filePath("out.csv");
    filter({37}); // the clock change
    ASSERT_EQ(m_store.filtered().size(), 1u);
    Actions::exportEvents(m_store, Exporter::Format::csv);
    ASSERT_EQ(m_offered.size(), 1u);
    EXPECT_EQ(m_offered[0].first, QStringLiteral("audit-events.csv"));
    // Two lines: the CSV header and the one record left by the filter.
    EXPECT_EQ(lines(m_answer).size(), 2) << "header and the one matching record";

    // Filtered to nothing: still written, with no records.
    filter({9999});
    m_answer = m_folder.filePath("none.json");
    Actions::exportEvents(m_store, Exporter::Format::json);
    EXPECT_EQ(m_offered.back().first, QStringLiteral("audit-events.json"));
    ASSERT_TRUE(QFile::exists(m_answer));
    // Spaces are removed so any layout of an empty JSON array compares equal to "[]".
    EXPECT_EQ(lines(m_answer).join("").remove(' '), QStringLiteral("[]"));
    EXPECT_TRUE(m_errors.isEmpty());
}

// The records are taken once the save dialog has closed: what changed while it was open (a filter,
// a trail closed) is what the file holds.
TEST_F(ActionsTest, EventsExportTakesTheRecordsOnceTheDialogHasClosed)
{
    ASSERT_GT(m_store.filtered().size(), 1u);
    // Each case changes the store from inside the save dialog, and gives the number of lines the
    // CSV must then hold.
    const struct {
        const char *name;
        std::function<void()> whileOpen;
        qsizetype lines;
    } cases[] = {
        {"filtered", [this] { filter({37}); }, 2},
        {"closed", [this] { m_store.closeAll(); }, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = m_folder.filePath(QString::fromUtf8(c.name) + ".csv");
        // Captures the case and path by reference; this lambda is called only during this
        // iteration's exportEvents.
        Actions::dialogs().saveFile = [&](QWidget *, const QString &, const QString &) {
            c.whileOpen();
            return QUrl::fromLocalFile(path);
        };
        Actions::exportEvents(m_store, Exporter::Format::csv);
        // The "closed" case leaves only the header, one line.
        EXPECT_EQ(lines(path).size(), c.lines);
    }
    EXPECT_TRUE(m_errors.isEmpty());
}

// Both exports read a trail used in place that another program changed before its bytes could be
// kept, here before the store has heard of it: each fails with the sentence that names the trail
// and leaves the earlier file as it was.
TEST_F(ActionsTest, ExportsMadeFromALostTrailAreRefused)
{
    using namespace std::chrono_literals;
    // Starts the watch that notices changes to trails used in place.
    ASSERT_TRUE(FileMapping::startWatch({}));
    // Uses /dev/shm when it exists, else the system temporary folder; the test skips itself below
    // if the trail is not used in place there.
    QTemporaryDir shared(QDir("/dev/shm").exists() ? "/dev/shm/actions-XXXXXX" : QDir::tempPath() + "/actions-XXXXXX");
    TestBSM::Bytes bytes = TestBSM::openReadRecords(40000);
    // A record that a rule finds.
    const TestBSM::Bytes keychain = TestBSM::TrailRecordBuilder(23, 1700050000)
                                        .subject()
                                        .path("/usr/bin/security")
                                        .execArgs({"security", "dump-keychain"})
                                        .returnValue(0)
                                        .build();
    // The appended record makes a rule raise a finding, so the findings report also has something
    // to read.
    bytes.insert(bytes.end(), keychain.begin(), keychain.end());
    const QString trail = ShellFixture::writeTrail(shared, "big.bsm", bytes);
    m_store.closeAll();
    const QFuture<void> load = m_store.open({QUrl::fromLocalFile(trail)}, TrailSource::Kind::file);
    ASSERT_TRUE(waitUntil([&] { return load.isFinished() && !m_store.isFiltering(); }));
    ASSERT_FALSE(m_store.records().empty());
    const StorageRef &storage = m_store.records().front().storage();
    if (!storage->trail()->mapping()) GTEST_SKIP() << "not used in place: the folder's file system refuses leases";
    ASSERT_FALSE(m_store.findings().empty());

    // Copies of the mapped trail are made to fail while the file is emptied, so its records cannot
    // be kept before the change; the setting is cleared right after so later tests are unaffected.
    FileMapping::failCopiesForTesting(1000000, 300ms);
    // The shell redirection truncates the trail to zero bytes.
    const int emptied = std::system((": > '" + trail.toStdString() + "'").c_str());
    FileMapping::failCopiesForTesting(0, std::nullopt);
    ASSERT_EQ(emptied, 0);

    const struct {
        const char *file;
        std::function<void()> run;
    } exports[] = {
        {"events.csv", [this] { Actions::exportEvents(m_store, Exporter::Format::csv); }},
        {"report.md", [this] { Actions::exportFindings(m_store); }},
    };
    for (const auto &e : exports) {
        SCOPED_TRACE(e.file);
        m_answer = m_folder.filePath(e.file);
        // A known earlier file lets the test check that a refused export leaves it untouched.
        QFile earlier(m_answer);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("the earlier file");
        earlier.close();
        m_errors.clear();
        e.run();
        EXPECT_EQ(m_errors, QStringList("Could not write \"" + m_answer
                                        + "\": big.bsm was changed by another program before its records could be "
                                          "kept. Open it again to read it as it is now."));
        EXPECT_EQ(lines(m_answer), QStringList("the earlier file"));
    }
}

TEST_F(ActionsTest, CancelWritesNothingAndAFailureIsShownAsItsSentence)
{
    // An empty answer makes the save dialog return an empty URL, which counts as a cancel.
    m_answer.clear();
    Actions::exportFindings(m_store);
    EXPECT_EQ(m_offered.back().first, QStringLiteral("audit-findings.md"));
    // A cancelled export writes nothing into the folder and shows no error.
    EXPECT_TRUE(QDir(m_folder.path()).entryList({"*.md", "*.csv"}).isEmpty());
    EXPECT_TRUE(m_errors.isEmpty());

    // The parent folders do not exist, so the write fails and one error naming the file is shown.
    m_answer = m_folder.filePath("no/such/folder/report.md");
    Actions::exportFindings(m_store);
    ASSERT_EQ(m_errors.size(), 1);
    EXPECT_TRUE(m_errors[0].contains("report.md")) << m_errors[0].toStdString();

    m_answer = m_folder.filePath("report.md");
    Actions::exportFindings(m_store);
    EXPECT_TRUE(lines(m_answer).size() > 3);
    // Still one error: a successful export adds none.
    EXPECT_EQ(m_errors.size(), 1);
}

// An export written to the chosen path's text would go to another file, or fail.
class ActionsUnderANonUtf8Locale : public ActionsTest {};

using NonUtf8Names::chosenFolder;
using NonUtf8Names::chosenName;
using NonUtf8Names::contents;
using NonUtf8Names::entries;

TEST_F(ActionsUnderANonUtf8Locale, ExportsAreWrittenUnderTheChosenBytes)
{
    const QByteArray base = QFile::encodeName(m_folder.path());
    const QByteArray folder = base + "/" + chosenFolder;
    // The folder is made directly from bytes with mode 0700, so its name never passes through
    // QString.
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    // Removes the folder when this scope ends.
    const NonUtf8Names::RemovedFolder removed{folder};
    // Runs the disabled child test in a separate process, passing it the temporary folder.
    ASSERT_NO_FATAL_FAILURE(NonUtf8Names::runChild("ActionsUnderANonUtf8Locale.DISABLED_ChildExports", m_folder.path()));

    EXPECT_EQ(entries(folder), (QList<QByteArray>{chosenName + ".csv", chosenName + ".json", chosenName + ".md"}))
        << "each export under the chosen bytes, and nothing beside them";
    // Only the loaded trail and the chosen folder may sit in the base folder.
    EXPECT_EQ(entries(base), (QList<QByteArray>{"incident.bsm", chosenFolder})) << "nothing under another name";
    EXPECT_TRUE(contents(folder + "/" + chosenName + ".csv").startsWith("time,event,")) << "the events, as CSV";
    EXPECT_TRUE(contents(folder + "/" + chosenName + ".json").trimmed().startsWith("[")) << "the events, as JSON";
    EXPECT_TRUE(contents(folder + "/" + chosenName + ".md").startsWith("# Quillmarsh findings report"))
        << "the findings report";
}

// The child's part, run only by the test above, under the C locale.
TEST_F(ActionsUnderANonUtf8Locale, DISABLED_ChildExports)
{
    // The folder comes from the parent through the environment; run on its own, the test skips.
    const QByteArray base = qgetenv("QUILLMARSH_EXPORT_FOLDER");
    if (base.isEmpty()) GTEST_SKIP() << "run by ExportsAreWrittenUnderTheChosenBytes";
    // Confirms the child really runs under a codeset other than UTF-8, or the test would prove
    // nothing.
    ASSERT_STRNE(::nl_langinfo(CODESET), "UTF-8");
    const QByteArray stem = base + "/" + chosenFolder + "/" + chosenName;
    // m_chosen takes precedence over m_answer in the save lambda; the URL is built from the raw
    // bytes.
    m_chosen = NativePath::toUrl(stem + ".csv");
    Actions::exportEvents(m_store, Exporter::Format::csv);
    m_chosen = NativePath::toUrl(stem + ".json");
    Actions::exportEvents(m_store, Exporter::Format::json);
    m_chosen = NativePath::toUrl(stem + ".md");
    Actions::exportFindings(m_store);
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join('\n').toStdString();
}

} // namespace
