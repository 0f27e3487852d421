#include "Platform/DesktopOpen.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

#include <memory>

bool openOnDesktop(const QUrl &url, std::function<void()> failedLater)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) return QDesktopServices::openUrl(url);
    // Owned by no one: the opener may wait for the application it starts, and a process object
    // destroyed while its process runs kills it. It goes once the opener has exited.
    auto *process = new QProcess;
    process->setProgram(opener);
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    auto failed = std::make_shared<std::function<void()>>(std::move(failedLater));
    const auto done = [process, failed](bool opened) {
        process->deleteLater();
        if (!opened && *failed) std::exchange(*failed, nullptr)();
    };
    auto running = std::make_shared<QElapsedTimer>();
    QObject::connect(process, &QProcess::started, process, [running] { running->start(); });
    QObject::connect(process, &QProcess::finished, process, [done, running](int code, QProcess::ExitStatus status) {
        // Only xdg-open's own failures, and only while they can still be its answer; a crash is
        // nobody's answer about the link.
        const bool ownFailure = status == QProcess::NormalExit && code >= 1 && code <= 4;
        done(!(ownFailure && running->isValid() && running->elapsed() < openerAnswerTime.count()));
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [done](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) done(false);
    });
    process->start();
    return true;
}
