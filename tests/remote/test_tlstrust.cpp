#include "errortext.h"
#include "remote/remoteconnection.h"
#include "serverprocess.h"

#include <QTemporaryDir>
#include <QTest>

// The client trusts a server's certificate when the system's trust store knows its CA: on Linux
// OpenSSL's default store (here the host's, with the test CA added through SSL_CERT_FILE), on
// Windows the certificate store (here the Wine prefix's, which the test's fixture fills with
// tests/windows/addrootcert.cpp). The CAs are made for each build folder, so that no store of the
// host knows them.
class TestTlsTrust : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void serverCertificate_data();
    void serverCertificate();

private:
    QTemporaryDir m_dir;
};

namespace {

QString certificateFile(const QString& name)
{
    return QStringLiteral(BRELO_TLS_DIR "/") + name;
}

} // namespace

void TestTlsTrust::initTestCase()
{
    QVERIFY(m_dir.isValid());
#ifndef Q_OS_WIN
    qputenv("SSL_CERT_FILE", certificateFile(QStringLiteral("trusted-ca.pem")).toLocal8Bit());
#endif
}

void TestTlsTrust::serverCertificate_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<QString>("error");
    const QString untrusted = QStringLiteral(
        "Das Zertifikat des Servers ist nicht vertrauenswürdig. Bitte die Adresse prüfen oder den "
        "Administrator fragen.\n%1");
    QTest::addRow("CA im Zertifikatsspeicher") << "trusted-server" << QString();
    QTest::addRow("unbekannte CA") << "unknown-server" << untrusted;
    QTest::addRow("Zertifikat für einen anderen Namen") << "other-name-server" << untrusted;
}

void TestTlsTrust::serverCertificate()
{
    QFETCH(QString, certificate);
    QFETCH(QString, error);

    ServerProcess server(m_dir.filePath(certificate));
    QVERIFY(server.setTls(certificateFile(certificate + QStringLiteral(".pem")),
                          certificateFile(certificate + QStringLiteral(".key"))));
    QVERIFY2(server.start(), qPrintable(server.serverLog()));
    const QString address =
        QStringLiteral("https://127.0.0.1:%1/dizuzaveriz/remotedb").arg(server.port());

    RemoteConnection connection;
    connection.setServerAddress(address);
    connection.setUserName(QStringLiteral("dbuser"));
    connection.setPassword(QStringLiteral("quellbox"));
    const QString expected =
        error.isEmpty() ? QStringLiteral("<kein Fehler>") : QString(error).arg(address);
    QCOMPARE(errorOf([&] { connection.setConnected(true); }), expected);
    QCOMPARE(connection.connected(), error.isEmpty());
}

QTEST_MAIN(TestTlsTrust)
#include "test_tlstrust.moc"
