// kq7300-cli: the command-line tool (see cli_app.h).
#include "cli_app.h"

#include <QCoreApplication>
#include <QStringConverter>
#include <QTextStream>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kq7300-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KQ_CLI_VERSION));

    QTextStream out(stdout);
    QTextStream err(stderr);
    out.setEncoding(QStringConverter::Utf8);
    err.setEncoding(QStringConverter::Utf8);
    return RunCli(app.arguments().mid(1), out, err);
}
