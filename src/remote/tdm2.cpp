/*
 * Sets up the SQL statements of the program as datasets that share one connection, each pairing
 * its SQL lines with the result fields it declares. Small helpers build the field lists, so
 * datasets that read the same columns use one definition. A caller gives the :Name parameters of a
 * statement their values with setParam, then calls open, openColumns or execute. Datasets are
 * reached as members or by name; the lookup by name walks the list from datasets(), so a new
 * member must be entered there as well to be found.
 */
#include "remote/tdm2.h"

namespace {

// The size is the n of text(n). The name is read as Latin-1, so a field name outside that range
// would not survive the conversion.
FieldDef text(const char* name, int size)
{
    return FieldDef{QString::fromLatin1(name), FieldKind::Text, size};
}

// For the kinds that carry no length; the size stays 0.
FieldDef field(const char* name, FieldKind kind)
{
    return FieldDef{QString::fromLatin1(name), kind, 0};
}

// Fields of the Personal table, shared by the staff list and the login check. Both statements
// select *, so this list and not the SQL decides which columns must be there: open() fails when
// the column of a declared field is missing. Adding a field here therefore makes both statements
// depend on that column.
QList<FieldDef> staffFields(bool withTagId)
{
    QList<FieldDef> fields{
        field("Personalnummer", FieldKind::Int16),
        text("Nachname", 40),
        text("Vorname", 40),
        text("Schreibzeichen", 10),
    };
    // Only the login check passes true. The staff list leaves this field undeclared, so it opens
    // without requiring the RFID_NFCID column in its result.
    if (withTagId)
        fields.append(text("RFID_NFCID", 80));
    fields.append({
        text("LoginName", 50),
        text("FullName", 50),
        text("Password", 50),
        field("LastAccess", FieldKind::DateTime),
        field("Enabled", FieldKind::Boolean),
        field("CreatedDate", FieldKind::DateTime),
        field("LastAccTime", FieldKind::DateTime),
        field("CreatedTime", FieldKind::DateTime),
        field("AccessCount", FieldKind::Int32),
    });
    return fields;
}

// The searches over Wareneingang and Auftrag select the same three columns, so one list serves
// both; a column added here must be added to both SELECT lists too.
QList<FieldDef> receiptFields()
{
    return {text("Nummerkomplett", 10), field("Datum", FieldKind::DateTime),
            text("Kundennummer", 13)};
}

// Fields of ArtikelRegalplatzBewegungen for the two movement lists, which select *. All ten
// columns must therefore exist in the table. Fields are bound by name, so the column order on the
// server does not matter.
QList<FieldDef> movementFields()
{
    return {
        field("ID", FieldKind::Identity),
        field("DatumUhrzeit", FieldKind::DateTime),
        text("Artikelnummer", 25),
        text("Artikelueberschrift", 50),
        text("Lager", 50),
        text("Regalplatz", 20),
        text("Nummerkomplett", 10),
        text("Benutzer", 50),
        field("Eingang", FieldKind::Int32),
        field("Menge", FieldKind::Double),
    };
}

} // namespace

// Each dataset stores the address of RemoteDBDatabase1, which is constructed first because it is
// declared first. The LIKE searches contain no wildcard, so the caller must put it into PSuchwert.
// The stock queries treat sums differently: movements of +5 and -5 on one shelf add up to 0, which
// XDSBA and XDSBestandRegal drop while xdsBestand and xdsBestandNachRegal return it; a sum of -2
// is dropped by XDSBA alone. Three of them also group by heading, so differing headings split one
// article into several rows. XDSLoeschung starts without SQL and needs setSql before it is run.
TDM2::TDM2()
    : XDSRegalplaetze(QStringLiteral("XDSRegalplaetze"), &RemoteDBDatabase1,
                      {QStringLiteral("Select * from Regalplaetze")}, {text("Regalplatz", 20)}),
      XDSLager(QStringLiteral("XDSLager"), &RemoteDBDatabase1,
               {QStringLiteral("select * from Lager")}, {text("Lager", 50)}),
      XDSPersonal(QStringLiteral("XDSPersonal"), &RemoteDBDatabase1,
                  {QStringLiteral("Select * FROM Personal")}, staffFields(false)),
      XDSArtikelsuche(QStringLiteral("XDSArtikelsuche"), &RemoteDBDatabase1,
                      {QStringLiteral("Select Top 10 Artikelnummer, Artikelueberschrift, "
                                      "Artikelbeschreibung from Artikel WHERE Artikelnummer "
                                      "LIKE :PSuchwert")},
                      {text("Artikelnummer", 25), text("Artikelueberschrift", 50),
                       field("Artikelbeschreibung", FieldKind::Memo)}),
      XDSSucheWareneingang(
          QStringLiteral("XDSSucheWareneingang"), &RemoteDBDatabase1,
          {QStringLiteral("SELECT TOP 100 Nummerkomplett, Datum, Kundennummer FROM Wareneingang "),
           QStringLiteral("WHERE Nummerkomplett LIKE :PSuchwert"),
           QStringLiteral("order by Nummerkomplett DESC")},
          receiptFields()),
      xdsSucheAuftrag(
          QStringLiteral("xdsSucheAuftrag"), &RemoteDBDatabase1,
          {QStringLiteral("SELECT TOP 100 Nummerkomplett, Datum, Kundennummer FROM Auftrag "),
           QStringLiteral("WHERE Nummerkomplett LIKE :PSuchwert"),
           QStringLiteral("order by Nummerkomplett DESC")},
          receiptFields()),
      xdsCheckArtikelnummer(
          QStringLiteral("xdsCheckArtikelnummer"), &RemoteDBDatabase1,
          {QStringLiteral("Select Artikelnummer from Artikel WHERE Artikelnummer=:PArtikelnummer")},
          {text("Artikelnummer", 25)}),
      xdscheckWareneingang(QStringLiteral("xdscheckWareneingang"), &RemoteDBDatabase1,
                           {QStringLiteral("Select Nummerkomplett from Wareneingang where "
                                           "Nummerkomplett=:PNummerkomplett")},
                           {text("Nummerkomplett", 10)}),
      XDScheckauftrag(QStringLiteral("XDScheckauftrag"), &RemoteDBDatabase1,
                      {QStringLiteral("Select Nummerkomplett from Auftrag where "
                                      "Nummerkomplett=:PNummerkomplett")},
                      {text("Nummerkomplett", 10)}),
      xdsCheckAnmeldung(QStringLiteral("xdsCheckAnmeldung"), &RemoteDBDatabase1,
                        {QStringLiteral("Select * FROM Personal WHERE LoginName=:PLoginName AND "
                                        "Password=:PPassword")},
                        staffFields(true)),
      XDSBA(QStringLiteral("XDSBA"), &RemoteDBDatabase1,
            {QStringLiteral("Select Artikelnummer, Lager, Regalplatz, SUM(Menge) AS Bestand FROM "
                            "ArtikelRegalplatzBewegungen"),
             QStringLiteral("WHERE Artikelnummer=:PArtikelnummer"),
             QStringLiteral("GROUP BY Artikelnummer, Lager, Regalplatz"),
             QStringLiteral("HAVING SUM(Menge)>0")},
            {text("Artikelnummer", 25), text("Lager", 50), text("Regalplatz", 20),
             field("Bestand", FieldKind::Double)}),
      XDSBestandRegal(
          QStringLiteral("XDSBestandRegal"), &RemoteDBDatabase1,
          {QStringLiteral("Select Regalplatz, Lager, Artikelnummer, Artikelueberschrift, "
                          "SUM(Menge) AS Bestand FROM ArtikelRegalplatzBewegungen"),
           QStringLiteral("WHERE Regalplatz=:PRegalplatz"),
           QStringLiteral("GROUP BY Regalplatz, Lager, Artikelnummer, Artikelueberschrift"),
           QStringLiteral("HAVING SUM(Menge)<>0")},
          {text("Regalplatz", 20), text("Lager", 50), text("Artikelnummer", 25),
           text("Artikelueberschrift", 50), field("Bestand", FieldKind::Double)}),
      xdsBestand(QStringLiteral("xdsBestand"), &RemoteDBDatabase1,
                 {QStringLiteral("Select Artikelnummer, Artikelueberschrift,  Lager, Regalplatz, "
                                 "SUM(Menge) AS Bestand FROM ArtikelRegalplatzBewegungen"),
                  QStringLiteral("GROUP BY Artikelnummer, Artikelueberschrift, Lager, Regalplatz")},
                 {text("Artikelnummer", 25), text("Artikelueberschrift", 50), text("Lager", 50),
                  text("Regalplatz", 20), field("Bestand", FieldKind::Double)}),
      xdsBestandNachRegal(
          QStringLiteral("xdsBestandNachRegal"), &RemoteDBDatabase1,
          {QStringLiteral("Select  Lager, Regalplatz, Artikelnummer, Artikelueberschrift, "
                          "SUM(Menge) AS Bestand FROM ArtikelRegalplatzBewegungen"),
           QStringLiteral("GROUP BY  Lager, Regalplatz, Artikelnummer, Artikelueberschrift")},
          {text("Lager", 50), text("Regalplatz", 20), text("Artikelnummer", 25),
           text("Artikelueberschrift", 50), field("Bestand", FieldKind::Double)}),
      XDSLetzteBewegungen(QStringLiteral("XDSLetzteBewegungen"), &RemoteDBDatabase1,
                          {QStringLiteral("SELECT TOP 50 * FROM ArtikelRegalplatzBewegungen"),
                           QStringLiteral("ORDER BY ID DESC")},
                          movementFields()),
      XDSAlleBewegungen(QStringLiteral("XDSAlleBewegungen"), &RemoteDBDatabase1,
                        {QStringLiteral("SELECT * FROM ArtikelRegalplatzBewegungen"),
                         QStringLiteral("ORDER BY ID DESC")},
                        movementFields()),
      xdsUpdateArtikelueberschrift(
          QStringLiteral("xdsUpdateArtikelueberschrift"), &RemoteDBDatabase1,
          {QStringLiteral("update ArtikelRegalplatzBewegungen SET "
                          "ArtikelRegalplatzBewegungen.Artikelueberschrift=Artikel."
                          "Artikelueberschrift"),
           QStringLiteral("FROM ArtikelRegalplatzBewegungen, Artikel"),
           QStringLiteral("WHERE "
                          "ArtikelRegalplatzBewegungen.Artikelnummer=Artikel.Artikelnummer"),
           // Only rows whose heading differs are written, so a report does not hold the
           // ledger's write lock for seconds. The texts are compared exactly, so a change
           // of letter case is copied too.
           QStringLiteral("AND (ISNULL(ArtikelRegalplatzBewegungen.Artikelueberschrift, N'') "
                          "COLLATE Latin1_General_BIN2 <> "
                          "ISNULL(Artikel.Artikelueberschrift, N'') COLLATE Latin1_General_BIN2"),
           QStringLiteral(" OR (ArtikelRegalplatzBewegungen.Artikelueberschrift IS NULL AND "
                          "Artikel.Artikelueberschrift IS NOT NULL)"),
           QStringLiteral(" OR (ArtikelRegalplatzBewegungen.Artikelueberschrift IS NOT NULL AND "
                          "Artikel.Artikelueberschrift IS NULL))")},
          {}),
      XDSLoeschung(QStringLiteral("XDSLoeschung"), &RemoteDBDatabase1, {}, {})
{
}

// The list is built anew on each call and points at the members themselves, so the pointers are
// valid as long as this object lives. It is kept by hand: a dataset left out here still works as a
// member but cannot be found by name.
QList<RemoteDataset*> TDM2::datasets()
{
    return {&XDSRegalplaetze,
            &XDSLager,
            &XDSPersonal,
            &XDSArtikelsuche,
            &XDSSucheWareneingang,
            &xdsSucheAuftrag,
            &xdsCheckArtikelnummer,
            &xdscheckWareneingang,
            &XDScheckauftrag,
            &xdsCheckAnmeldung,
            &XDSBA,
            &XDSBestandRegal,
            &xdsBestand,
            &xdsBestandNachRegal,
            &XDSLetzteBewegungen,
            &XDSAlleBewegungen,
            &xdsUpdateArtikelueberschrift,
            &XDSLoeschung};
}

// Goes through the list in order and returns the first match. Unlike field and parameter names,
// dataset names are compared with their letter case: "xdsbestand" does not find xdsBestand. The
// caller has to handle nullptr for an unknown name.
RemoteDataset* TDM2::dataset(const QString& name)
{
    for (RemoteDataset* candidate : datasets()) {
        if (candidate->name() == name)
            return candidate;
    }
    return nullptr;
}
