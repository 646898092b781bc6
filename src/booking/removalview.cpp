/*
 * Takes stock off a shelf location for an order. The article text leads to stockLookup, which gets
 * the grid and the group with the remaining fields; clicking a row fills the source fields and the
 * quantity. From the quantity Return goes to the order field, and Return there or the button runs
 * the booking. bookRemoval gets nothing but the field texts from the form, plus m_attempt, which
 * is kept between calls; an empty answer means success. setContext must come before enterView and
 * the handlers.
 */
#include "booking/removalview.h"

#include "booking/bookings.h"
#include "booking/lookupedit.h"
#include "booking/quantityedit.h"
#include "booking/richtextlist.h"
#include "booking/searches.h"
#include "booking/stockgrid.h"
#include "booking/viewparts.h"
#include "common/dialogs.h"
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
                                            QStringLiteral("Artikelnummer suchen"), 40);

    ScaledLayout* group = nullptr;
    // Everything that depends on a chosen stock row sits in this group, so hiding Layout10 takes
    // the source, quantity, order and save button away in one step.
    Layout10 = addGroup(this, layout, "Layout10", QRect(0, 72, kViewSize.width(), 250), &group);
    Label32 = addCaption(Layout10, group, QStringLiteral("Wählen Sie bitte eine Zeile aus"),
                         QRect(kLabelX, 0, 400, 20));
    Label32->setObjectName(QStringLiteral("Label32"));
    GRID3 = new StockGrid(Layout10);
    GRID3->setObjectName(QStringLiteral("GRID3"));
    group->addWidget(GRID3, QRect(kLabelX, 22, 791, 112));
    edtvonlager =
        addSource<QLineEdit>(Layout10, group, "edtvonlager", QRect(kFieldX, 140, 180, 27));
    edtVonRegalplatz = addSource<QLineEdit>(Layout10, group, "edtVonRegalplatz",
                                            QRect(kFieldX + 190, 140, 150, 27));
    edtVonBestand =
        addSource<QLineEdit>(Layout10, group, "edtVonBestand", QRect(kFieldX + 350, 140, 100, 27));
    edtMenge2 =
        addField<QuantityEdit>(Layout10, group, "edtMenge2", QStringLiteral("Menge erfassen"), 172);
    edtAuftrag2 = addField<LookupEdit>(Layout10, group, "edtAuftrag2",
                                       QStringLiteral("Auftrag auswählen"), 204);
    edtAuftrag2->setDisplayCount(6);
    btnVonRegalplatzSpeichern = addButton(Layout10, group, "btnVonRegalplatzSpeichern",
                                          QRect(kFieldX + kFieldWidth + 10, 202, 140, 30));

    labelgespeichert2 = addResultLabel(this, layout, "labelgespeichert2", 324);
    BewList2 = addPanel(this, layout, "BewList2", 364);

    // In scan mode no list opens, also in a field entered before scan mode was switched on.
    for (LookupEdit* field : {edtSucheArtikel2, edtAuftrag2})
        field->setListSuppressed([this] { return scanMode(); });

    connect(edtSucheArtikel2, &LookupEdit::entered, this,
            guarded([this] { edtSucheArtikel2Enter(); }));
    connect(edtSucheArtikel2, &LookupEdit::typing, this,
            guarded([this] { edtSucheArtikel2Typing(); }));
    edtSucheArtikel2->setKeyDownHandler([this](int& key) { edtSucheArtikel2KeyDown(key); });
    connect(edtSucheArtikel2, &LookupEdit::lookupSelected, this, [this](const QString& value) {
        guarded([this, value] { edtSucheArtikel2LookupSelect(value); })();
    });
    connect(GRID3, &StockGrid::cellClicked, this, guarded([this] { GRID3CellClick(); }));
    edtMenge2->setKeyDownHandler([this](int& key) { edtMenge2KeyDown(key); });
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
    // The first test keeps an unset callback from being called; it counts as scan mode off.
    return m_context.scanMode && m_context.scanMode();
}

void RemovalView::enterView()
{
    // No list is loaded here: the source comes from the stock row and the orders are searched
    // while typing.
    m_context.holeletztebewegungen(QStringLiteral("BewList2"));
    focusField(edtSucheArtikel2);
}

void RemovalView::edtSucheArtikel2Enter()
{
    labelgespeichert2->clear();
    // The old source goes with the old article; left in place, it could be read by the next
    // booking.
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
    if (!LookupEdit::isReturn(key) || edtSucheArtikel2->text().size() < 2)
        return;
    // Setting the key to 0 after a failed lookup ends its handling, so the focus stays on the
    // article.
    if (!stockLookup(edtSucheArtikel2->text(), *GRID3, *Layout10, dm()))
        key = 0;
}

void RemovalView::edtSucheArtikel2LookupSelect(const QString& value)
{
    if (value.size() >= 2)
        stockLookup(value, *GRID3, *Layout10, dm());
}

void RemovalView::GRID3CellClick()
{
    const std::optional<StockRow> row = GRID3->currentStockRow();
    // Without a current row the fields keep what they had, and the focus does not move.
    if (!row)
        return;
    // The whole stock is proposed: 7 pieces give 7 in both fields, and the user lowers the
    // quantity for a partial removal.
    const QString bestand = generalNumberText(row->bestand);
    edtvonlager->setText(row->lager);
    edtVonRegalplatz->setText(row->regalplatz);
    edtVonBestand->setText(bestand);
    edtMenge2->setText(bestand);
    focusField(edtMenge2);
}

void RemovalView::edtMenge2KeyDown(int& key)
{
    if (!LookupEdit::isReturn(key))
        return;
    focusField(edtAuftrag2);
    key = 0;
}

void RemovalView::edtAuftrag2Enter()
{
    // Asked on each entry, since scan mode may have been switched since the last one.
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
    // Return books directly here, without a stop at the button. A failed check uses the key up;
    // after a booking it keeps its value.
    if (!btnVonRegalplatzSpeichernClick())
        key = 0;
}

bool RemovalView::btnVonRegalplatzSpeichernClick()
{
    const RemovalInput input{edtSucheArtikel2->text(), edtMenge2->text(),     edtvonlager->text(),
                             edtVonRegalplatz->text(), edtVonBestand->text(), edtAuftrag2->text()};
    const QString failed =
        bookRemoval(input, dm(), m_context.manager(), m_context.schreibzeichen(), m_attempt);
    if (!failed.isEmpty()) {
        dialogs().message(failed);
        return false;
    }
    labelgespeichert2->setText(QStringLiteral("erfolgreich gespeichert"));
    // The refresh comes after the booking and cannot undo it, so its error is kept as text and
    // reported last.
    const QString refreshFailed = refreshAfterBooking(m_context, QStringLiteral("BewList2"));
    edtSucheArtikel2->clear();
    reportRefreshFailure(refreshFailed);
    return true;
}
