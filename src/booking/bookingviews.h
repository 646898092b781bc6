#pragma once

#include "booking/lookupedit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

class RichTextList;

// The three booking views with their fields and recent movements panels.
// Their bookings are wired by the main window.

class PutAwayView : public QWidget
{
    Q_OBJECT
public:
    explicit PutAwayView(QWidget* parent = nullptr);

    LookupEdit* edtSucheArtikel1;
    LookupEdit* edtSucheLager1;
    LookupEdit* edtSucheRegalplatz1;
    QLineEdit* edtMenge1;
    LookupEdit* edtWareneingang1;
    QPushButton* btnAnRegalplatzspeichern;
    QLabel* labelgespeichert1;
    RichTextList* BewList1;
};

class RemovalView : public QWidget
{
    Q_OBJECT
public:
    explicit RemovalView(QWidget* parent = nullptr);

    LookupEdit* edtSucheArtikel2;
    QWidget* Layout10;
    QLineEdit* edtvonlager;
    QLineEdit* edtVonRegalplatz;
    QLineEdit* edtVonBestand;
    QLineEdit* edtMenge2;
    LookupEdit* edtAuftrag2;
    QPushButton* btnVonRegalplatzspeichern;
    QLabel* labelgespeichert2;
    RichTextList* BewList2;
};

class RelocationView : public QWidget
{
    Q_OBJECT
public:
    explicit RelocationView(QWidget* parent = nullptr);

    LookupEdit* edtSucheArtikel3;
    QWidget* Layout8;
    QLineEdit* edtUMBLager;
    QLineEdit* edtUMBRegalplatz;
    QLineEdit* edtUMBBestand;
    LookupEdit* edtSucheRegalplatz3;
    QLineEdit* edtMenge3;
    QPushButton* btnUmlagerungSpeichern;
    QLabel* Labelgespeichert3;
    RichTextList* BewList3;
};
