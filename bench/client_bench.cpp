// Opens every dataset of the client's query catalogue through the client's own remote layer
// (TDM2 over RemoteConnection) against brelolager-server on loopback, for generated ledgers:
// requests per operation and the median time of close, parameters and open (or execute).
// Usage: brelo-client-bench [ROWS...] (default 10000 1000000); prints a Markdown report.

#include "ledgergenerator.h"
#include "passwordhash.h"
#include "remote/tdm2.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

// One measurement: the name that TDM2::dataset() looks up, the parameters set before each opening,
// and whether the statement is executed instead of opened.
struct Run
{
    const char* dataset;
    QList<QPair<QString, QString>> params;
    bool execute = false;
};

// Built on the first call and kept until the program ends, so the references main takes into the
// list stay valid. Entries without a third value keep execute = false.
const QList<Run>& runs()
{
    static const QList<Run> list = {
        {"XDSRegalplaetze", {}},
        {"XDSLager", {}},
        {"XDSPersonal", {}},
        {"XDSArtikelsuche", {{"PSuchwert", "%123%"}}},
        {"XDSSucheWareneingang", {{"PSuchwert", "%02%"}}},
        {"xdsSucheAuftrag", {{"PSuchwert", "%02%"}}},
        {"xdsCheckArtikelnummer", {{"PArtikelnummer", "A-10005"}}},
        {"xdscheckWareneingang", {{"PNummerkomplett", "WE-026001"}}},
        {"XDScheckauftrag", {{"PNummerkomplett", "AU-026001"}}},
        {"xdsCheckAnmeldung", {{"PLoginName", "LoginName"}, {"PPassword", "Torwache"}}},
        {"XDSBA", {{"PArtikelnummer", "A-10005"}}},
        {"XDSBestandRegal", {{"PRegalplatz", "R01-01"}}},
        {"xdsBestand", {}},
        {"xdsBestandNachRegal", {}},
        {"XDSLetzteBewegungen", {}},
        {"XDSAlleBewegungen", {}},
        {"xdsUpdateArtikelueberschrift", {}, true},
    };
    return list;
}

// Sorts its own copy and needs at least one sample. The repeat counts used below are odd, so the
// index hits the true middle: 11 samples give index 5.
double median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {10000, 1000000};

    for (const int rows : sizes) {
        // Declared before the server process and the data module, so it is destroyed after them;
        // its destructor removes the ledger and the configuration.
        QTemporaryDir folder;
        const QString database = folder.filePath(QStringLiteral("warehouse.db"));
        QElapsedTimer clock;
        clock.start();
        generateLedger(database.toStdString(), rows);
        const double generated = clock.elapsed() / 1000.0;

        // Port 0 lets the system pick a free port. The limits, 1 GiB per result and ten minutes
        // per statement, leave room for the full reads of a large ledger.
        const nlohmann::json config = {
            {"listen", "127.0.0.1:0"},
            {"database", "warehouse.db"},
            {"users",
             {{{"name", "dbuser"}, {"password", brelo::server::hashPassword("quellbox", 1000)}}}},
            {"limits", {{"maxResultBytes", 1024LL * 1024 * 1024}, {"statementTimeoutMs", 600000}}}};
        const QString configPath = folder.filePath(QStringLiteral("server.json"));
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the server starts.
        std::ofstream(configPath.toStdString()) << config.dump(2);

        QProcess server;
        server.setStandardErrorFile(QProcess::nullDevice());
        server.start(QStringLiteral(BRELOLAGER_SERVER_PATH),
                     {QStringLiteral("--config"), configPath});
        // The first output line carries the address actually bound, so waiting for it also waits
        // until the port is known.
        if (!server.waitForReadyRead(30000)) {
            std::fprintf(stderr, "brelolager-server did not start\n");
            return 1;
        }
        const QString address = QString::fromUtf8(server.readLine()).trimmed();

        TDM2 dm;
        dm.RemoteDBDatabase1.setServerAddress(
            QStringLiteral("http://%1/dizuzaveriz/remotedb").arg(address));
        dm.RemoteDBDatabase1.setUserName(QStringLiteral("dbuser"));
        dm.RemoteDBDatabase1.setPassword(QStringLiteral("quellbox"));
        dm.RemoteDBDatabase1.setTimeoutMs(600000);
        // Address, user, password and timeout have to be set before connecting.
        dm.RemoteDBDatabase1.setConnected(true);

        std::printf("### %d movements (generated in %.1f s)\n\n", rows, generated);
        std::printf("| dataset | rows | requests per operation | median |\n|---|---:|---:|---:|\n");
        for (const Run& run : runs()) {
            RemoteDataset* dataset = dm.dataset(QString::fromLatin1(run.dataset));
            // Closing first makes each call fetch again with freshly set parameters, instead of
            // finding the dataset already open.
            auto operation = [&] {
                dataset->close();
                for (const auto& [name, value] : run.params)
                    dataset->setParam(name, value);
                if (run.execute)
                    dataset->execute();
                else
                    dataset->open();
            };
            QElapsedTimer first;
            first.start();
            operation();
            const double firstMs = first.nsecsElapsed() / 1e6;
            // The untimed first run warms up and chooses the repeats: 600 ms gives 3, 50 ms gives
            // 11, 5 ms gives 101.
            const int repeats = firstMs > 500 ? 3 : firstMs > 20 ? 11 : 101;
            // Read after the first run, so its requests stay out of the average: 101 more requests
            // over 101 repeats print as 1.
            const int requestsBefore = dm.RemoteDBDatabase1.requestCount();
            std::vector<double> samples;
            for (int i = 0; i < repeats; ++i) {
                QElapsedTimer timer;
                timer.start();
                operation();
                samples.push_back(timer.nsecsElapsed() / 1e6);
            }
            const double requests =
                double(dm.RemoteDBDatabase1.requestCount() - requestsBefore) / repeats;
            // An executed statement has no rows to count. For the others recordCount() is read
            // while the dataset is still open.
            std::printf("| %s | %d | %.0f | %.3f ms |\n", run.dataset,
                        run.execute ? 0 : dataset->recordCount(), requests, median(samples));
            std::fflush(stdout);
            dataset->close();
        }
        std::printf("\n");
        // Disconnect while the server still runs, then wait for its exit so that it has let go of
        // the ledger before the folder is removed.
        dm.RemoteDBDatabase1.setConnected(false);
        server.terminate();
        server.waitForFinished(10000);
    }
    return 0;
}
