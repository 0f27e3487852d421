#pragma once

// Stores loaded from small trails written to a temporary folder, for the shell's widget tests.

#include "Store/AuditStore.h"
#include "support/QtTestSupport.h"
#include "support/TrailBuilder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdint>

namespace ShellFixture {

// Writes the bytes as a trail file in the folder; returns its path.
inline QString writeTrail(const QTemporaryDir &folder, const QString &name, const TestBSM::Bytes &bytes)
{
    const QString path = QDir(folder.path()).filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
    return path;
}

// A root execution carrying a signing identity, a successful clock change (always a finding) and
// plain reads: the smallest trail with records, processes and findings.
inline TestBSM::Bytes incidentTrail(uint32_t second = 1700000000)
{
    using TestBSM::TrailRecordBuilder;
    TestBSM::Subject root;
    root.auid = 501;
    root.euid = root.ruid = 0;
    return TestBSM::trail({
        TrailRecordBuilder(23, second)
            .path("/usr/bin/curl")
            .execArgs({"curl", "http://x"})
            .subject(root)
            .identity(1, "com.example.curl", "TEAM")
            .returnValue(0)
            .build(),
        TrailRecordBuilder(37, second + 1).subject(root).returnValue(0).build(),
        TestBSM::openReadRecords(3, second + 2),
    });
}

// A second process's execution, two connections and a clock change (a second finding), for a
// second file beside the incident: rows on every screen, a network row among them.
inline TestBSM::Bytes connectionsTrail()
{
    using TestBSM::TrailRecordBuilder;
    TestBSM::Subject user;
    user.auid = user.ruid = user.euid = 501;
    user.pid = 4242;
    return TestBSM::trail({
        TrailRecordBuilder(23, 1700000099).path("/usr/bin/nc").execArgs({"nc"}).subject(user).returnValue(0).build(),
        TrailRecordBuilder(32, 1700000100).subject(user).socketInet(443, {203, 0, 113, 45}).returnValue(0).build(),
        TrailRecordBuilder(32, 1700000101).subject(user).socketInet(80, {198, 51, 100, 7}).returnValue(0).build(),
        TrailRecordBuilder(37, 1700000102).subject(user).returnValue(0).build(),
    });
}

// Opens the files and waits for the store to publish them (and its first filter pass).
inline bool load(AuditStore &store, const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &path : paths) urls.append(QUrl::fromLocalFile(path));
    const size_t before = store.sources().size();
    store.open(urls, TrailSource::Kind::file);
    return waitUntil([&] {
        return !store.isLoading() && store.sources().size() == before + size_t(paths.size())
               && store.filtered().size() == store.records().size();
    });
}

} // namespace ShellFixture
