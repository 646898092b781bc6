/*
 * Runs the put-away form: Return leads from article to warehouse, shelf location, quantity and
 * receipt, and in the last field it saves. enterView() has to run before any input, because it
 * opens the datasets that the shelf check and the booking read, and it needs m_context filled by
 * then. Refusals reach the result line and the field concerned through m_feedback. m_attempt
 * outlives the single save, so repeating an unconfirmed one with the same inputs sends the same
 * key.
 */
#include "booking/putawayview.h"

#include "booking/bookings.h"
#include "booking/lookupedit.h"
#include "booking/quantityedit.h"
#include "booking/richtextlist.h"
#include "booking/searches.h"
#include "booking/viewparts.h"
#include "common/errors.h"
#include "common/guarded.h"
#include "remote/tdm2.h"

#include <QPushButton>

using namespace viewparts;

PutAwayView::PutAwayView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PutAwayView"));
    auto* layout = new ScaledLayout(this, kViewSize);
    edtSucheArtikel1 = addField<LookupEdit>(this, layout, "edtSucheArtikel1",
                                            QStringLiteral("Artikelnummer suchen"), kFirstRow);
    edtSucheLager1 = addField<LookupEdit>(this, layout, "edtSucheLager1",
                                          QStringLiteral("Lager auswählen"), kFirstRow + kRowPitch);
    edtSucheRegalplatz1 =
        addField<LookupEdit>(this, layout, "edtSucheRegalplatz1",
                             QStringLiteral("Regalplatz auswählen"), kFirstRow + 2 * kRowPitch);
    edtMenge1 = addField<QuantityEdit>(this, layout, "edtMenge1", QStringLiteral("Menge erfassen"),
                                       kFirstRow + 3 * kRowPitch);
    edtWareneingang1 =
        addField<LookupEdit>(this, layout, "edtWareneingang1",
                             QStringLiteral("Wareneingang auswählen"), kFirstRow + 4 * kRowPitch);
    edtWareneingang1->setDisplayCount(6);
    btnAnRegalplatzspeichern =
        addButton(this, layout, "btnAnRegalplatzspeichern",
                  QRect(kFieldX, kFirstRow + 5 * kRowPitch, kFieldWidth, kRowPitch));
    labelgespeichert1 = addResultLabel(this, layout, "labelgespeichert1", 286);
    BewList1 = addPanel(this, layout, "BewList1", 348);
    // Can only be made now: it keeps the pointer to the label it writes to.
    m_feedback = std::make_unique<BookingFeedback>(labelgespeichert1);

    // In scan mode no list opens, also in a field entered before scan mode was switched on.
    for (LookupEdit* field :
         {edtSucheArtikel1, edtSucheLager1, edtSucheRegalplatz1, edtWareneingang1})
        field->setListSuppressed([this] { return scanMode(); });

    connect(edtSucheArtikel1, &LookupEdit::entered, this,
            guarded([this] { edtSucheArtikel1Enter(); }));
    connect(edtSucheArtikel1, &LookupEdit::typing, this,
            guarded([this] { edtSucheArtikel1Typing(); }));
    // Unlike the signal handlers, the key-down handlers are not wrapped in guarded(): LookupEdit
    // catches a BreloError from them itself, reports it and consumes the key.
    edtSucheArtikel1->setKeyDownHandler([this](int& key) { edtSucheArtikel1KeyDown(key); });
    connect(edtSucheLager1, &LookupEdit::entered, this, guarded([this] { edtSucheLager1Enter(); }));
    edtSucheLager1->setKeyDownHandler([this](int& key) { edtSucheLager1KeyDown(key); });
    connect(edtSucheRegalplatz1, &LookupEdit::entered, this,
            guarded([this] { edtSucheRegalplatz1Enter(); }));
    edtSucheRegalplatz1->setKeyDownHandler([this](int& key) { edtSucheRegalplatz1KeyDown(key); });
    connect(edtMenge1, &LookupEdit::entered, this, guarded([this] { edtMenge1Enter(); }));
    // A refused scan is reported like a failed check, with the focus put back into the quantity.
    connect(edtMenge1, &QuantityEdit::scanRefused, this,
            guarded([this] { m_feedback->refused(QuantityEdit::scanRefusedText(), edtMenge1); }));
    edtMenge1->setKeyDownHandler([this](int& key) { edtMenge1KeyDown(key); });
    connect(edtWareneingang1, &LookupEdit::entered, this,
            guarded([this] { edtWareneingang1Enter(); }));
    connect(edtWareneingang1, &LookupEdit::typing, this,
            guarded([this] { edtWareneingang1Typing(); }));
    edtWareneingang1->setKeyDownHandler([this](int& key) { edtWareneingang1KeyDown(key); });
    connect(btnAnRegalplatzspeichern, &QPushButton::clicked, this,
            guarded([this] { btnAnRegalplatzspeichernClick(); }));
}

TDM2& PutAwayView::dm() const
{
    // Asked for at each use and not kept, so the view works with the data module the window has at
    // that moment. The context must be set before.
    return *m_context.dataModule();
}

bool PutAwayView::scanMode() const
{
    // A context without this function counts as scan mode off.
    return m_context.scanMode && m_context.scanMode();
}

void PutAwayView::enterView(const QString& standardLager)
{
    // Stays in the field when no standard warehouse is set.
    edtSucheLager1->setText(QStringLiteral("[-]"));
    if (!standardLager.isEmpty())
        edtSucheLager1->setText(standardLager);

    RemoteDataset& lager = dm().XDSLager;
    // Left open on purpose: bookPutAway() looks up the warehouse in this dataset and the shelf
    // location in the next one.
    lager.open();
    // Entries of an earlier visit would otherwise remain, including those no longer in the
    // dataset.
    edtSucheLager1->clearLookup();
    for (lager.first(); !lager.eof(); lager.next())
        edtSucheLager1->addLookup(lager.fieldText(QStringLiteral("Lager")));
    // With fewer than two warehouses there is nothing to choose, and bookPutAway() does not check
    // the text then.
    edtSucheLager1->setEnabled(lager.recordCount() >= 2);

    RemoteDataset& regale = dm().XDSRegalplaetze;
    regale.open();
    edtSucheRegalplatz1->clearLookup();
    for (regale.first(); !regale.eof(); regale.next())
        edtSucheRegalplatz1->addLookup(regale.fieldText(QStringLiteral("Regalplatz")));

    m_context.holeletztebewegungen(QStringLiteral("BewList1"));
    focusField(edtSucheArtikel1);
}

// Translates the field a check names into the widget that gets the focus. Target and stock have no
// field of their own in this view and lead to the shelf location; nullptr is left for values
// outside the enumeration.
QWidget* PutAwayView::field(BookingField field) const
{
    switch (field) {
    case BookingField::Artikel:
        return edtSucheArtikel1;
    case BookingField::Lager:
        return edtSucheLager1;
    case BookingField::Regalplatz:
    case BookingField::Ziel:
    case BookingField::Bestand:
        return edtSucheRegalplatz1;
    case BookingField::Menge:
        return edtMenge1;
    case BookingField::Beleg:
        return edtWareneingang1;
    }
    return nullptr;
}

void PutAwayView::refuse(const Refusal& refusal)
{
    m_feedback->refused(refusal.text, field(refusal.field));
}

void PutAwayView::edtSucheArtikel1Enter()
{
    // Does not clear the line at once: after a save the focus returns to this field, and the
    // "erfolgreich gespeichert" just shown would vanish before anyone could read it.
    m_feedback->clearOnNextKey();
}

void PutAwayView::edtSucheArtikel1Typing()
{
    // Runs before LookupEdit rebuilds its list, so entries found by this search are already
    // offered for the same keystroke.
    articleSearch(*edtSucheArtikel1, dm(), scanMode());
}

void PutAwayView::edtSucheArtikel1KeyDown(int& key)
{
    // Stands before the test for Return because any key that gets this far begins the next
    // booking. Keys that steer an open list do not arrive here.
    m_feedback->keyInArticleField();
    if (!LookupEdit::isReturn(key))
        return;
    // Consumed before the check, so that after a refusal the base field does not treat the Return
    // as the end of typing and give up the focus.
    key = 0;
    if (const std::optional<Refusal> refusal =
            checkScannedArticle(edtSucheArtikel1->text(), dm())) {
        refuse(*refusal);
        return;
    }
    // The warehouse is skipped only when scan mode and its option are both on; with either one
    // off, or its function not set, the focus goes to the warehouse.
    const bool skip =
        scanMode() && m_context.skipWarehouseInScanMode && m_context.skipWarehouseInScanMode();
    focusField(skip ? static_cast<QWidget*>(edtSucheRegalplatz1) : edtSucheLager1);
}

void PutAwayView::edtSucheLager1Enter()
{
    // Decided anew on each entry, since scan mode can be switched while the view is open. The
    // suppression set in the constructor covers a switch made while the field already has the
    // focus.
    edtSucheLager1->setLookupEnabled(!scanMode());
    edtSucheLager1->selectAll();
}

void PutAwayView::edtSucheLager1KeyDown(int& key)
{
    if (!LookupEdit::isReturn(key))
        return;
    focusField(edtSucheRegalplatz1);
    key = 0;
}

void PutAwayView::edtSucheRegalplatz1Enter()
{
    edtSucheRegalplatz1->setLookupEnabled(!scanMode());
    edtSucheRegalplatz1->selectAll();
}

void PutAwayView::edtSucheRegalplatz1KeyDown(int& key)
{
    if (!LookupEdit::isReturn(key))
        return;
    key = 0;
    // Checks the scan at once instead of at the save, against the shelf locations enterView()
    // opened. The last argument names the field a refusal leads back to.
    if (const std::optional<Refusal> refusal = checkScannedShelf(
            edtSucheRegalplatz1->text(), dm().XDSRegalplaetze, BookingField::Regalplatz)) {
        refuse(*refusal);
        return;
    }
    focusField(edtMenge1);
}

void PutAwayView::edtMenge1Enter()
{
    edtMenge1->selectAll();
}

void PutAwayView::edtMenge1KeyDown(int& key)
{
    if (!LookupEdit::isReturn(key))
        return;
    focusField(edtWareneingang1);
    key = 0;
}

void PutAwayView::edtWareneingang1Enter()
{
    edtWareneingang1->selectAll();
}

void PutAwayView::edtWareneingang1Typing()
{
    numberSearch(*edtWareneingang1, dm().XDSSucheWareneingang, scanMode());
}

// After a successful save the key stays Return. That does no harm: the focus is already in the
// article field, and LookupEdit gives up the focus only where it still has it.
void PutAwayView::edtWareneingang1KeyDown(int& key)
{
    if (!LookupEdit::isReturn(key))
        return;
    // A failed check ends this key's handling too: the field keeps the focus.
    if (!btnAnRegalplatzspeichernClick())
        key = 0;
}

// Serves the button and the Return in the receipt field. The result tells whether the booking was
// saved; only the key handler uses it.
bool PutAwayView::btnAnRegalplatzspeichernClick()
{
    // Whatever the line says of the previous booking must go before the checks, so that it cannot
    // be taken for the result of this one.
    m_feedback->clear();
    // The texts are read once into a single value. The attempt compares it as a whole, so a change
    // in any of the five fields makes a new booking key.
    const PutAwayInput input{edtSucheArtikel1->text(), edtSucheLager1->text(),
                             edtSucheRegalplatz1->text(), edtMenge1->text(),
                             edtWareneingang1->text()};
    if (const std::optional<Refusal> refusal =
            bookPutAway(input, dm(), m_context.manager(), m_context.schreibzeichen(), m_attempt)) {
        refuse(*refusal);
        return false;
    }
    // Shown before the panel is refilled, because the booking stands even if the refill fails.
    m_feedback->saved();
    const QString refreshFailed = refreshAfterBooking(m_context, QStringLiteral("BewList1"));
    // Only the article is emptied; warehouse, shelf location, quantity and receipt stay for the
    // next one. clear() is no edit by the user, so it starts no search.
    edtSucheArtikel1->clear();
    // Ready for the next scan, onto the same shelf location.
    focusField(edtSucheArtikel1);
    // Reported last, when the field is already emptied and focused, so the view is ready for the
    // next scan whatever became of the refill.
    reportRefreshFailure(refreshFailed);
    return true;
}
