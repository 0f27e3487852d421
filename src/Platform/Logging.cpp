/*
 * Defines the declared categories, each enabled from warnings up, and turns a caught exception
 * pointer into text for a log line.
 */
#include "Platform/Logging.h"

// Warnings and above only: these categories report failures, never progress.
Q_LOGGING_CATEGORY(lcPlatform, "quillmarsh.platform", QtWarningMsg)
Q_LOGGING_CATEGORY(lcServices, "quillmarsh.services", QtWarningMsg)
Q_LOGGING_CATEGORY(lcStore, "quillmarsh.store", QtWarningMsg)
Q_LOGGING_CATEGORY(lcViews, "quillmarsh.views", QtWarningMsg)
Q_LOGGING_CATEGORY(lcApp, "quillmarsh.app", QtWarningMsg)

QString failureText(const std::exception_ptr &failure)
{
    if (!failure) return QStringLiteral("no failure");
    try {
        // Rethrowing is the only way to reach what an exception_ptr holds.
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("a failure that is no std::exception");
    }
}
