// kq7300-cli: the command-line tool (see cli_app.h).
#include "cli_app.h"
#include "cli_options.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGlobal>
#include <QStringConverter>
#include <QTextStream>

#include <cstdio>
#include <memory>

namespace {

QtMessageHandler previousHandler = nullptr;

// The tool's own GUI part runs on the offscreen platform for PDF layout
// only; Qt's note that the user's session has no runtime folder is about
// nothing the tool uses, and is kept from the user's output. Every other
// message goes on as before.
void QuietRuntimeFolderNote(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

int main(int argc, char **argv)
{
    // Commands that write a PDF lay out text with QtGui, which needs a
    // QGuiApplication; it runs on the offscreen platform, so no display is needed.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    CliOptions peek;
    CliParseError ignored;
    std::unique_ptr<QCoreApplication> app;
    if (ParseCliArguments(arguments, &peek, &ignored) && CliWritesPdf(peek)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        previousHandler = qInstallMessageHandler(QuietRuntimeFolderNote);
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("kq7300-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KQ_CLI_VERSION));

    QTextStream out(stdout);
    QTextStream err(stderr);
    out.setEncoding(QStringConverter::Utf8);
    err.setEncoding(QStringConverter::Utf8);
    return RunCli(QCoreApplication::arguments().mid(1), out, err);
}
