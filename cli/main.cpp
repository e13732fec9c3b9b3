// kq7300-cli: the command-line tool (see cli_app.h).
#include "cli_app.h"
#include "cli_options.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringConverter>
#include <QTextStream>

#include <cstdio>
#include <memory>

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
