// The kinds of result columns (docs/protocol.md, "Values") are listed on both sides of the wire:
// the server's ColumnKind and the client's FieldKind. Both give each kind the name the protocol
// gives it.

#include "remote/fieldkind.h"
#include "valueformat.h"

#include <QTest>

using brelo::server::ColumnKind;

class TestWireKinds : public QObject
{
    Q_OBJECT

private slots:
    void bothSidesNameEachKindAlike_data();
    void bothSidesNameEachKindAlike();
};

void TestWireKinds::bothSidesNameEachKindAlike_data()
{
    QTest::addColumn<FieldKind>("client");
    QTest::addColumn<int>("server");
    QTest::addColumn<QString>("name");
    QTest::addRow("text") << FieldKind::Text << int(ColumnKind::Text) << QStringLiteral("text");
    QTest::addRow("memo") << FieldKind::Memo << int(ColumnKind::Memo) << QStringLiteral("memo");
    QTest::addRow("int16") << FieldKind::Int16 << int(ColumnKind::Int16) << QStringLiteral("int16");
    QTest::addRow("int32") << FieldKind::Int32 << int(ColumnKind::Int32) << QStringLiteral("int32");
    QTest::addRow("identity") << FieldKind::Identity << int(ColumnKind::Identity)
                              << QStringLiteral("identity");
    QTest::addRow("double") << FieldKind::Double << int(ColumnKind::Double)
                            << QStringLiteral("double");
    QTest::addRow("datetime") << FieldKind::DateTime << int(ColumnKind::DateTime)
                              << QStringLiteral("datetime");
    QTest::addRow("boolean") << FieldKind::Boolean << int(ColumnKind::Boolean)
                             << QStringLiteral("boolean");
}

void TestWireKinds::bothSidesNameEachKindAlike()
{
    QFETCH(FieldKind, client);
    QFETCH(int, server);
    QFETCH(QString, name);
    QCOMPARE(QString::fromLatin1(brelo::server::kindName(ColumnKind::Type(server))), name);
    QCOMPARE(kindName(client), name);
    FieldKind read = FieldKind::Memo;
    QVERIFY(kindFromName(name, &read));
    QCOMPARE(read, client);
}

QTEST_APPLESS_MAIN(TestWireKinds)
#include "test_wirekinds.moc"
