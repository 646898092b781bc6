#pragma once

#include "booking/bookingcontext.h"
#include "booking/bookingfeedback.h"
#include "booking/bookings.h"

#include <QWidget>

#include <memory>

class LookupEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QuantityEdit;
class RichTextList;
class StockGrid;

// The removal view: looks an article's stock up, takes the clicked row as the
// source and books a quantity off that shelf location, optionally against an
// order.
class RemovalView : public QWidget
{
    Q_OBJECT
public:
    explicit RemovalView(QWidget* parent = nullptr);

    void setContext(BookingContext context) { m_context = std::move(context); }
    // Entering the view: the panel is refilled and the article field gets the focus.
    void enterView();

    LookupEdit* edtSucheArtikel2;
    QWidget* Layout10;
    QLabel* Label32;
    StockGrid* GRID3;
    QLineEdit* edtvonlager;
    QLineEdit* edtVonRegalplatz;
    QLineEdit* edtVonBestand;
    QuantityEdit* edtMenge2;
    LookupEdit* edtAuftrag2;
    QPushButton* btnVonRegalplatzSpeichern;
    QLabel* labelgespeichert2;
    RichTextList* BewList2;

    void edtSucheArtikel2Enter();
    void edtSucheArtikel2Typing();
    void edtSucheArtikel2KeyDown(int& key);
    void edtSucheArtikel2LookupSelect(const QString& value);
    void GRID3CellClick();
    void edtMenge2KeyDown(int& key);
    void edtAuftrag2Enter();
    void edtAuftrag2Typing();
    void edtAuftrag2KeyDown(int& key);
    // The booking; false when a check failed and its message was shown.
    bool btnVonRegalplatzSpeichernClick();

private:
    TDM2& dm() const;
    bool scanMode() const;
    QWidget* field(BookingField field) const;
    void refuse(const Refusal& refusal);

    BookingContext m_context;
    RemovalAttempt m_attempt;
    std::unique_ptr<BookingFeedback> m_feedback;
};
