/*
 * Takes a snapshot of the audit subsystem's state: whether the control file, trail directory and
 * audit pipe exist, whether the control file can be read and what it says, which tools are
 * executable, and how launchctl reports the audit service. probe runs gather on a background
 * thread. gather runs launchctl only through the CommandRunner it is given, and systemRunner
 * supplies one that starts real processes. Every fixed path is appended to fileRoot, so a caller
 * can point the checks at another folder tree. The constructor fills in the operating system's
 * description.
 */
#include "Services/AuditSystemStatus.h"

#include "Engine/Support/WholeFile.h"
#include "Platform/Background.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>
#include <QSysInfo>

namespace {

// Each call blocks its thread until the child exits, since both waits use no time-out.
class ProcessRunner final : public AuditSystemStatus::CommandRunner {
public:
    QString shell(const QString &program, const QStringList &arguments) override
    {
        QProcess process;
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(program, arguments, QIODevice::ReadOnly);
        // A program that cannot start yields empty text, so gather finds no line and leaves
        // auditdDisabledInLaunchd as it was constructed.
        if (!process.waitForStarted(-1)) return QString();
        // QProcess drains the pipe while it waits, so a long output cannot stall the child.
        process.waitForFinished(-1);
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    int shellStatus(const QString &program, const QStringList &arguments) override
    {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(program, arguments, QIODevice::ReadOnly);
        // A failed start and a crash both give -1, so only a normal exit with code 0 counts as
        // loaded.
        if (!process.waitForStarted(-1)) return -1;
        process.waitForFinished(-1);
        if (process.exitStatus() != QProcess::NormalExit) return -1;
        return process.exitCode();
    }
};

// A real control file is a few hundred bytes; anything far larger is not one.
constexpr size_t largestControlFile = 1024 * 1024;

// The whole file as text, or nothing when it cannot be read or is not UTF-8.
std::optional<QString> readUtf8(const QString &path)
{
    // Any status but read, whatever its cause, yields nothing.
    const WholeFile::Contents file = WholeFile::read(QFile::encodeName(path).toStdString(), largestControlFile);
    if (file.status != WholeFile::Status::read) return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(QByteArrayView(file.bytes.data(), qsizetype(file.bytes.size())));
    if (decoder.hasError()) return std::nullopt;
    return text;
}

} // namespace

AuditSystemStatus::AuditSystemStatus()
    : osVersion(QSysInfo::prettyProductName() + QStringLiteral(" (") + QSysInfo::kernelType() + QLatin1Char(' ')
                + QSysInfo::kernelVersion() + QLatin1Char(')'))
{}

std::shared_ptr<AuditSystemStatus::CommandRunner> AuditSystemStatus::systemRunner()
{
    return std::make_shared<ProcessRunner>();
}

QFuture<AuditSystemStatus> AuditSystemStatus::probe(std::shared_ptr<CommandRunner> runner, const QString &fileRoot)
{
    // The lambda takes its own share of the runner, so the runner lives until gather returns even
    // if the caller drops its pointer.
    return Background::future([runner = std::move(runner), fileRoot] { return gather(*runner, fileRoot); });
}

AuditSystemStatus AuditSystemStatus::gather(CommandRunner &runner, const QString &fileRoot)
{
    // Plain concatenation, with no separator added; an empty fileRoot leaves each constant as it
    // stands.
    const auto at = [&](const char *path) { return fileRoot + QString::fromUtf8(path); };
    AuditSystemStatus status;

    const QFileInfo control(at(controlFilePath));
    status.controlFileExists = control.exists();
    status.controlFileReadable = control.exists() && control.isReadable();
    if (status.controlFileReadable) status.controlContents = readUtf8(control.filePath());

    status.trailDirectoryExists = QFileInfo::exists(at(trailDirectoryPath));
    status.auditPipeExists = QFileInfo::exists(at(auditPipePath));

    for (const char *name : toolNames) {
        const QFileInfo tool(at(toolFolder) + QString::fromUtf8(name));
        // A directory or a non-executable file counts as absent.
        status.toolsPresent.insert(QString::fromUtf8(name), tool.isFile() && tool.isExecutable());
    }

    // Matching the label with its quotes keeps a longer label that starts with it from counting.
    const QString quotedLabel = QLatin1Char('"') + QString::fromUtf8(serviceLabel) + QLatin1Char('"');
    const QString disabledList = runner.shell(QString::fromUtf8(launchctlPath), {"print-disabled", "system"});
    for (const QString &line : disabledList.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.contains(quotedLabel)) continue;
        // Only the first line naming the label decides; either word marks it disabled.
        status.auditdDisabledInLaunchd = line.contains(QLatin1String("disabled"))
                                         || line.contains(QLatin1String("true"));
        break;
    }

    status.auditdLoaded = runner.shellStatus(QString::fromUtf8(launchctlPath),
                                             {"print", "system/" + QString::fromUtf8(serviceLabel)})
                          == 0;
    return status;
}
