// brelolager-demo-settings --host HOST --port PORT: points the local settings store of this
// user's new installation at a server, as a first start and the settings view would (see
// demosettings.h). scripts/run.sh runs it for the demo server before the client's first start.
#include "common/errors.h"
#include "config/demosettings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Points a new BreloLager client's settings at a server."));
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("The server's host."),
                                  QStringLiteral("HOST"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("The server's port."),
                                  QStringLiteral("PORT"));
    parser.addOptions({host, port});
    parser.addHelpOption();
    parser.process(app);
    if (!parser.isSet(host)) {
        std::fprintf(stderr, "brelolager-demo-settings: --host is missing\n");
        return 2;
    }

    // Where the client keeps its store (Documents/BreloLager/Database).
    const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                             .filePath(QStringLiteral("BreloLager/Database/brelolager.db"));
    try {
        const bool pointed = pointNewStoreAtServer(path, QStringLiteral("http://"),
                                                   parser.value(host), parser.value(port));
        std::fprintf(stderr,
                     pointed ? "brelolager-demo-settings: %s now names the server\n"
                             : "brelolager-demo-settings: %s names a server already, "
                               "left as it is\n",
                     qPrintable(QDir::toNativeSeparators(path)));
    } catch (const BreloError& error) {
        std::fprintf(stderr, "brelolager-demo-settings: %s\n", qPrintable(error.message()));
        return 1;
    }
    return 0;
}
