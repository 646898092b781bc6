#pragma once

#include "booking/bookingcontext.h"
#include "booking/bookingfeedback.h"
#include "booking/bookings.h"

#include <QWidget>

#include <memory>

class LookupEdit;
class QLabel;
class QPushButton;
class QuantityEdit;
class RichTextList;

// The put-away view: books a quantity of one article onto a shelf location of
// a warehouse, optionally against a goods receipt. Return leads from field to
// field; in the goods receipt field it books. An unknown article or shelf
// location is refused as its scan ends; after a booking the article field
// waits, empty, for the next scan.
class PutAwayView : public QWidget
{
    Q_OBJECT
public:
    explicit PutAwayView(QWidget* parent = nullptr);

    void setContext(BookingContext context) { m_context = std::move(context); }

    // Entering the view: the warehouse field shows the default warehouse (or
    // "[-]"), the warehouse and shelf location lists are loaded (XDSLager and
    // XDSRegalplaetze stay open for the bookings), the panel is refilled and
    // the article field gets the focus.
    void enterView(const QString& standardLager);

    LookupEdit* edtSucheArtikel1;
    LookupEdit* edtSucheLager1;
    LookupEdit* edtSucheRegalplatz1;
    QuantityEdit* edtMenge1;
    LookupEdit* edtWareneingang1;
    QPushButton* btnAnRegalplatzspeichern;
    QLabel* labelgespeichert1;
    RichTextList* BewList1;

    void edtSucheArtikel1Enter();
    void edtSucheArtikel1Typing();
    void edtSucheArtikel1KeyDown(int& key);
    void edtSucheLager1Enter();
    void edtSucheLager1KeyDown(int& key);
    void edtSucheRegalplatz1Enter();
    void edtSucheRegalplatz1KeyDown(int& key);
    void edtMenge1Enter();
    void edtMenge1KeyDown(int& key);
    void edtWareneingang1Enter();
    void edtWareneingang1Typing();
    void edtWareneingang1KeyDown(int& key);
    // The booking; false when a check failed and its message was shown.
    bool btnAnRegalplatzspeichernClick();

private:
    TDM2& dm() const;
    bool scanMode() const;
    QWidget* field(BookingField field) const;
    void refuse(const Refusal& refusal);

    BookingContext m_context;
    PutAwayAttempt m_attempt;
    std::unique_ptr<BookingFeedback> m_feedback;
};
