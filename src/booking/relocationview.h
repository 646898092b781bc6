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

// The relocation view: looks an article's stock up, takes the clicked row as
// the source and moves a quantity to a target shelf location of the same
// warehouse, both movements in one save.
class RelocationView : public QWidget
{
    Q_OBJECT
public:
    explicit RelocationView(QWidget* parent = nullptr);

    void setContext(BookingContext context) { m_context = std::move(context); }
    // Entering the view: the target list is loaded (XDSRegalplaetze stays
    // open), the panel is refilled and the article field gets the focus.
    void enterView();

    LookupEdit* edtSucheArtikel3;
    QWidget* Layout8;
    QLabel* Label29;
    StockGrid* GRID2;
    QLineEdit* edtUMBLager;
    QLineEdit* edtUMBRegalplatz;
    QLineEdit* edtUMBBestand;
    LookupEdit* edtSucheRegalplatz3;
    QuantityEdit* edtMenge3;
    QPushButton* btnUmlagerungSpeichern;
    QLabel* Labelgespeichert3;
    RichTextList* BewList3;

    void edtSucheArtikel3Enter();
    void edtSucheArtikel3Typing();
    void edtSucheArtikel3KeyDown(int& key);
    void edtSucheArtikel3LookupSelect(const QString& value);
    void GRID2CellClick();
    void edtSucheRegalplatz3Enter();
    void edtSucheRegalplatz3KeyDown(int& key);
    void edtMenge3KeyDown(int& key);
    // The booking; false when a check failed and its message was shown.
    bool btnUmlagerungSpeichernClick();

private:
    TDM2& dm() const;
    bool scanMode() const;
    QWidget* field(BookingField field) const;
    void refuse(const Refusal& refusal);

    BookingContext m_context;
    RelocationAttempt m_attempt;
    std::unique_ptr<BookingFeedback> m_feedback;
};
