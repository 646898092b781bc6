-- The warehouse schema as brelolager-server 1.5 (schema version 1) created it: text columns
-- COLLATE NOCASE. For the upgrade test.
CREATE TABLE Regalplaetze (
    Regalplatz NVARCHAR(20) COLLATE NOCASE CONSTRAINT "Regalplatz longer than 20 characters" CHECK (length(Regalplatz) <= 20)
);
CREATE TABLE Lager (
    Lager NVARCHAR(50) COLLATE NOCASE CONSTRAINT "Lager longer than 50 characters" CHECK (length(Lager) <= 50)
);
CREATE TABLE Personal (
    Personalnummer SMALLINT,
    Nachname NVARCHAR(40) COLLATE NOCASE CONSTRAINT "Nachname longer than 40 characters" CHECK (length(Nachname) <= 40),
    Vorname NVARCHAR(40) COLLATE NOCASE CONSTRAINT "Vorname longer than 40 characters" CHECK (length(Vorname) <= 40),
    Schreibzeichen NVARCHAR(10) COLLATE NOCASE CONSTRAINT "Schreibzeichen longer than 10 characters" CHECK (length(Schreibzeichen) <= 10),
    RFID_NFCID NVARCHAR(80) COLLATE NOCASE CONSTRAINT "RFID_NFCID longer than 80 characters" CHECK (length(RFID_NFCID) <= 80),
    LoginName NVARCHAR(50) COLLATE NOCASE CONSTRAINT "LoginName longer than 50 characters" CHECK (length(LoginName) <= 50),
    FullName NVARCHAR(50) COLLATE NOCASE CONSTRAINT "FullName longer than 50 characters" CHECK (length(FullName) <= 50),
    Password NVARCHAR(50) COLLATE NOCASE CONSTRAINT "Password longer than 50 characters" CHECK (length(Password) <= 50),
    LastAccess DATETIME CONSTRAINT "LastAccess is not a date and time" CHECK (LastAccess IS NULL OR (typeof(LastAccess) = 'text' AND datetime(LastAccess) IS NOT NULL)),
    Enabled BIT,
    CreatedDate DATETIME CONSTRAINT "CreatedDate is not a date and time" CHECK (CreatedDate IS NULL OR (typeof(CreatedDate) = 'text' AND datetime(CreatedDate) IS NOT NULL)),
    LastAccTime DATETIME CONSTRAINT "LastAccTime is not a date and time" CHECK (LastAccTime IS NULL OR (typeof(LastAccTime) = 'text' AND datetime(LastAccTime) IS NOT NULL)),
    CreatedTime DATETIME CONSTRAINT "CreatedTime is not a date and time" CHECK (CreatedTime IS NULL OR (typeof(CreatedTime) = 'text' AND datetime(CreatedTime) IS NOT NULL)),
    AccessCount INT
);
CREATE TABLE Artikel (
    Artikelnummer NVARCHAR(25) COLLATE NOCASE CONSTRAINT "Artikelnummer longer than 25 characters" CHECK (length(Artikelnummer) <= 25),
    Artikelueberschrift NVARCHAR(50) COLLATE NOCASE CONSTRAINT "Artikelueberschrift longer than 50 characters" CHECK (length(Artikelueberschrift) <= 50),
    Artikelbeschreibung NTEXT COLLATE NOCASE
);
CREATE TABLE Wareneingang (
    Nummerkomplett NVARCHAR(10) COLLATE NOCASE CONSTRAINT "Nummerkomplett longer than 10 characters" CHECK (length(Nummerkomplett) <= 10),
    Datum DATETIME CONSTRAINT "Datum is not a date and time" CHECK (Datum IS NULL OR (typeof(Datum) = 'text' AND datetime(Datum) IS NOT NULL)),
    Kundennummer NVARCHAR(13) COLLATE NOCASE CONSTRAINT "Kundennummer longer than 13 characters" CHECK (length(Kundennummer) <= 13)
);
CREATE TABLE Auftrag (
    Nummerkomplett NVARCHAR(10) COLLATE NOCASE CONSTRAINT "Nummerkomplett longer than 10 characters" CHECK (length(Nummerkomplett) <= 10),
    Datum DATETIME CONSTRAINT "Datum is not a date and time" CHECK (Datum IS NULL OR (typeof(Datum) = 'text' AND datetime(Datum) IS NOT NULL)),
    Kundennummer NVARCHAR(13) COLLATE NOCASE CONSTRAINT "Kundennummer longer than 13 characters" CHECK (length(Kundennummer) <= 13)
);
CREATE TABLE ArtikelRegalplatzBewegungen (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    DatumUhrzeit DATETIME NOT NULL CONSTRAINT "DatumUhrzeit is not a date and time" CHECK (DatumUhrzeit IS NULL OR (typeof(DatumUhrzeit) = 'text' AND datetime(DatumUhrzeit) IS NOT NULL)),
    Artikelnummer NVARCHAR(25) COLLATE NOCASE NOT NULL CONSTRAINT "Artikelnummer longer than 25 characters" CHECK (length(Artikelnummer) <= 25),
    Artikelueberschrift NVARCHAR(50) COLLATE NOCASE CONSTRAINT "Artikelueberschrift longer than 50 characters" CHECK (length(Artikelueberschrift) <= 50),
    Lager NVARCHAR(50) COLLATE NOCASE NOT NULL CONSTRAINT "Lager longer than 50 characters" CHECK (length(Lager) <= 50),
    Regalplatz NVARCHAR(20) COLLATE NOCASE NOT NULL CONSTRAINT "Regalplatz longer than 20 characters" CHECK (length(Regalplatz) <= 20),
    Nummerkomplett NVARCHAR(10) COLLATE NOCASE CONSTRAINT "Nummerkomplett longer than 10 characters" CHECK (length(Nummerkomplett) <= 10),
    Benutzer NVARCHAR(50) COLLATE NOCASE CONSTRAINT "Benutzer longer than 50 characters" CHECK (length(Benutzer) <= 50),
    Eingang INT NOT NULL,
    Menge FLOAT NOT NULL
);
CREATE INDEX Bewegungen_Artikel_Lager_Regalplatz ON ArtikelRegalplatzBewegungen (Artikelnummer, Lager, Regalplatz);
CREATE INDEX Bewegungen_Regalplatz ON ArtikelRegalplatzBewegungen (Regalplatz);
CREATE INDEX Artikel_Artikelnummer ON Artikel (Artikelnummer);
CREATE INDEX Wareneingang_Nummerkomplett ON Wareneingang (Nummerkomplett);
CREATE INDEX Auftrag_Nummerkomplett ON Auftrag (Nummerkomplett);
CREATE INDEX Personal_LoginName ON Personal (LoginName);
CREATE INDEX Regalplaetze_Regalplatz ON Regalplaetze (Regalplatz);
CREATE INDEX Lager_Lager ON Lager (Lager);
PRAGMA user_version=1;
