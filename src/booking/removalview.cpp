/*
 * Books a quantity of one article off the shelf location of a clicked stock row. The article field
 * starts the stock lookup, the click on GRID3 fills the three source fields and the quantity, and
 * Return goes from quantity to order and books there. The button takes the same path through
 * btnVonRegalplatzSpeichernClick. A refusal from any step ends in refuse, which pairs its text
 * with a widget of this view. A context has to be set before the view is entered.
 */
#include "booking/removalview.h"

#include "booking/bookings.h"
#include "booking/lookupedit.h"
#include "booking/quantityedit.h"
#include "booking/richtextlist.h"
#include "booking/searches.h"
#include "booking/stockgrid.h"
#include "booking/viewparts.h"
#include "common/guarded.h"
#include "common/regional.h"
#include "remote/tdm2.h"

#include <QPushButton>

using namespace viewparts;

RemovalView::RemovalView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RemovalView"));
    auto* layout = new ScaledLayout(this, kViewSize);
    edtSucheArtikel2 = addField<LookupEdit>(this, layout, "edtSucheArtikel2",
                                            QStringLiteral("Artikelnummer suchen"), kFirstRow);

    const StockGroup stock = addStockGroup(
        this, layout,
        {"Layout10", "Label32", "GRID3", "edtvonlager", "edtVonRegalplatz", "edtVonBestand"});
    Layout10 = stock.group;
    Label32 = stock.prompt;
    GRID3 = stock.grid;
    edtvonlager = stock.lager;
    edtVonRegalplatz = stock.regalplatz;
    edtVonBestand = stock.bestand;
    edtMenge2 = addField<QuantityEdit>(Layout10, stock.layout, "edtMenge2",
                                       QStringLiteral("Menge erfassen"), kStockGroupRow);
    edtAuftrag2 =
        addField<LookupEdit>(Layout10, stock.layout, "edtAuftrag2",
                             QStringLiteral("Auftrag auswählen"), kStockGroupRow + kRowPitch, 160);
    edtAuftrag2->setDisplayCount(6);
    btnVonRegalplatzSpeichern =
        addButton(Layout10, stock.layout, "btnVonRegalplatzSpeichern",
                  QRect(kFieldX + 166, kStockGroupRow + kRowPitch, kFieldWidth - 166, 36));

    labelgespeichert2 = addResultLabel(this, layout, "labelgespeichert2", kBelowStockGroup);
    BewList2 = addPanel(this, layout, "BewList2", kBelowStockGroup + 62);
    // Given the label made just above, and needed by the handlers connected below.
    m_feedback = std::make_unique<BookingFeedback>(labelgespeichert2);

    // In scan mode no list opens, also in a field entered before scan mode was switched on.
    for (LookupEdit* field : {edtSucheArtikel2, edtAuftrag2})
        field->setListSuppressed([this] { return scanMode(); });

    connect(edtSucheArtikel2, &LookupEdit::entered, this,
            guarded([this] { edtSucheArtikel2Enter(); }));
    connect(edtSucheArtikel2, &LookupEdit::typing, this,
            guarded([this] { edtSucheArtikel2Typing(); }));
    // The handler gets the key by reference, so edtSucheArtikel2KeyDown can set it to 0 when it
    // refuses the article.
    edtSucheArtikel2->setKeyDownHandler([this](int& key) { edtSucheArtikel2KeyDown(key); });
    connect(edtSucheArtikel2, &LookupEdit::lookupSelected, this, [this](const QString& value) {
        guarded([this, value] { edtSucheArtikel2LookupSelect(value); })();
    });
    connect(GRID3, &StockGrid::cellClicked, this, guarded([this] { GRID3CellClick(); }));
    edtMenge2->setKeyDownHandler([this](int& key) { edtMenge2KeyDown(key); });
    connect(edtMenge2, &QuantityEdit::scanRefused, this,
            guarded([this] { m_feedback->refused(QuantityEdit::scanRefusedText(), edtMenge2); }));
    connect(edtAuftrag2, &LookupEdit::entered, this, guarded([this] { edtAuftrag2Enter(); }));
    connect(edtAuftrag2, &LookupEdit::typing, this, guarded([this] { edtAuftrag2Typing(); }));
    edtAuftrag2->setKeyDownHandler([this](int& key) { edtAuftrag2KeyDown(key); });
    connect(btnVonRegalplatzSpeichern, &QPushButton::clicked, this,
            guarded([this] { btnVonRegalplatzSpeichernClick(); }));
}

TDM2& RemovalView::dm() const
{
    return *m_context.dataModule();
}

bool RemovalView::scanMode() const
{
    // Asked anew on each call, so a switch of scan mode takes effect at the next key or field
    // entry. An unset function counts as off.
    return m_context.scanMode && m_context.scanMode();
}

void RemovalView::enterView()
{
    m_context.holeletztebewegungen(QStringLiteral("BewList2"));
    focusField(edtSucheArtikel2);
}

QWidget* RemovalView::field(BookingField field) const
{
    // Ziel has no field of its own in this view and shares the grid with the source values, so a
    // refusal naming it still gets a widget.
    switch (field) {
    case BookingField::Artikel:
        return edtSucheArtikel2;
    case BookingField::Menge:
        return edtMenge2;
    case BookingField::Beleg:
        return edtAuftrag2;
    case BookingField::Lager:
    case BookingField::Regalplatz:
    case BookingField::Ziel:
    case BookingField::Bestand:
        return GRID3;
    }
    return nullptr;
}

void RemovalView::refuse(const Refusal& refusal)
{
    m_feedback->refused(refusal.text, field(refusal.field));
}

void RemovalView::edtSucheArtikel2Enter()
{
    // After a booking the focus comes back here right behind m_feedback->saved(), so the message
    // is left for a later key to clear instead of being cleared now.
    m_feedback->clearOnNextKey();
    edtvonlager->clear();
    edtVonRegalplatz->clear();
    edtVonBestand->clear();
    Layout10->hide();
}

void RemovalView::edtSucheArtikel2Typing()
{
    articleSearch(*edtSucheArtikel2, dm(), scanMode());
}

void RemovalView::edtSucheArtikel2KeyDown(int& key)
{
    m_feedback->keyInArticleField();
    // The feedback is told of every key, but only a Return with at least two characters starts the
    // lookup. The key is cleared on a refusal only.
    if (!LookupEdit::isReturn(key) || edtSucheArtikel2->text().size() < 2)
        return;
    if (const std::optional<Refusal> refusal =
            stockLookup(edtSucheArtikel2->text(), *GRID3, *Layout10, dm())) {
        key = 0;
        refuse(*refusal);
    }
}

void RemovalView::edtSucheArtikel2LookupSelect(const QString& value)
{
    if (value.size() < 2)
        return;
    // Same lookup as for Return, but with the value picked from the list; values under two
    // characters are ignored here too.
    if (const std::optional<Refusal> refusal = stockLookup(value, *GRID3, *Layout10, dm()))
        refuse(*refusal);
}

void RemovalView::GRID3CellClick()
{
    const std::optional<StockRow> row = GRID3->currentStockRow();
    // Without a current stock row the fields and the focus stay as they are.
    if (!row)
        return;
    const QString bestand = generalNumberText(row->bestand);
    // The booking reads its source from these three fields and not from the grid, so they hold
    // what was clicked last.
    edtvonlager->setText(row->lager);
    edtVonRegalplatz->setText(row->regalplatz);
    edtVonBestand->setText(bestand);
    // A stock of 25 proposes "25"; a stock that is not one to nine plain digits shows as "0" in
    // this field, while edtVonBestand shows the stock itself.
    edtMenge2->setText(bestand);
    focusField(edtMenge2);
    // The proposed quantity is replaced by what the worker types.
    edtMenge2->selectAll();
}

void RemovalView::edtMenge2KeyDown(int& key)
{
    if (!LookupEdit::isReturn(key))
        return;
    // The quantity is not looked at here; it goes to bookRemoval as text together with the other
    // fields. The Return that ends a refused scan is taken by QuantityEdit and does not lead on to
    // the order.
    focusField(edtAuftrag2);
    key = 0;
}

void RemovalView::edtAuftrag2Enter()
{
    // Set again at each entry, because scan mode can change between two visits to the field.
    edtAuftrag2->setLookupEnabled(!scanMode());
}

void RemovalView::edtAuftrag2Typing()
{
    numberSearch(*edtAuftrag2, dm().xdsSucheAuftrag, scanMode());
}

void RemovalView::edtAuftrag2KeyDown(int& key)
{
    if (!LookupEdit::isReturn(key))
        return;
    // Return is cleared only when the booking was refused; after a booking it stays in key as it
    // came.
    if (!btnVonRegalplatzSpeichernClick())
        key = 0;
}

bool RemovalView::btnVonRegalplatzSpeichernClick()
{
    m_feedback->clear();
    const RemovalInput input{edtSucheArtikel2->text(), edtMenge2->text(),     edtvonlager->text(),
                             edtVonRegalplatz->text(), edtVonBestand->text(), edtAuftrag2->text()};
    if (const std::optional<Refusal> refusal =
            bookRemoval(input, dm(), m_context.manager(), m_context.schreibzeichen(), m_attempt)) {
        // Nothing is emptied on a refusal, so the clicked source and the entered quantity are
        // still there for another try.
        refuse(*refusal);
        return false;
    }
    m_feedback->saved();
    const QString refreshFailed = refreshAfterBooking(m_context, QStringLiteral("BewList2"));
    edtSucheArtikel2->clear();
    // Ready for the next article; entering the field hides the stock that was booked from.
    focusField(edtSucheArtikel2);
    // Comes after the focus has moved, and does not change the result: the removal is booked even
    // if the refresh failed.
    reportRefreshFailure(refreshFailed);
    return true;
}
