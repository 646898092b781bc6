/*
 * Moves stock of one article from a clicked source row to a target shelf. Return in the article
 * field, or a pick from its list, starts the stock lookup for the grid; a click on a row copies
 * the source into the fields and proposes its whole stock. Return then leads from the target shelf
 * to the quantity, where it books. The booking method gathers the fields for bookRelocation and
 * either shows the refusal at the field it names or makes the view ready for the next article. The
 * handlers reach the data module through m_context, so setContext has to come before enterView.
 */
#include "booking/relocationview.h"

#include "booking/bookings.h"
#include "booking/lookupedit.h"
#include "booking/quantityedit.h"
#include "booking/richtextlist.h"
#include "booking/searches.h"
#include "booking/stockgrid.h"
#include "booking/viewparts.h"
#include "common/guarded.h"
#include "common/regional.h"
#include "common/text.h"
#include "remote/tdm2.h"

#include <QPushButton>

using namespace viewparts;

RelocationView::RelocationView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RelocationView"));
    auto* layout = new ScaledLayout(this, kViewSize);
    edtSucheArtikel3 = addField<LookupEdit>(this, layout, "edtSucheArtikel3",
                                            QStringLiteral("Artikelnummer suchen"), kFirstRow);

    const StockGroup stock = addStockGroup(
        this, layout,
        {"Layout8", "Label29", "GRID2", "edtUMBLager", "edtUMBRegalplatz", "edtUMBBestand"});
    Layout8 = stock.group;
    Label29 = stock.prompt;
    GRID2 = stock.grid;
    edtUMBLager = stock.lager;
    edtUMBRegalplatz = stock.regalplatz;
    edtUMBBestand = stock.bestand;
    edtSucheRegalplatz3 =
        addField<LookupEdit>(Layout8, stock.layout, "edtSucheRegalplatz3",
                             QStringLiteral("ZIEL-Regalplatz auswählen"), kStockGroupRow);
    edtMenge3 =
        addField<QuantityEdit>(Layout8, stock.layout, "edtMenge3", QStringLiteral("Menge erfassen"),
                               kStockGroupRow + kRowPitch, 160);
    // Starts 166 to the right of kFieldX and is 166 narrower than kFieldWidth, so its right edge
    // lies at kFieldX + kFieldWidth.
    btnUmlagerungSpeichern =
        addButton(Layout8, stock.layout, "btnUmlagerungSpeichern",
                  QRect(kFieldX + 166, kStockGroupRow + kRowPitch, kFieldWidth - 166, 36));

    Labelgespeichert3 = addResultLabel(this, layout, "Labelgespeichert3", kBelowStockGroup);
    BewList3 = addPanel(this, layout, "BewList3", kBelowStockGroup + 62);
    // Created before the connections below, whose handlers use m_feedback, and after the label it
    // is given.
    m_feedback = std::make_unique<BookingFeedback>(Labelgespeichert3);

    // In scan mode no list opens, also in a field entered before scan mode was switched on.
    for (LookupEdit* field : {edtSucheArtikel3, edtSucheRegalplatz3})
        field->setListSuppressed([this] { return scanMode(); });

    connect(edtSucheArtikel3, &LookupEdit::entered, this,
            guarded([this] { edtSucheArtikel3Enter(); }));
    connect(edtSucheArtikel3, &LookupEdit::typing, this,
            guarded([this] { edtSucheArtikel3Typing(); }));
    edtSucheArtikel3->setKeyDownHandler([this](int& key) { edtSucheArtikel3KeyDown(key); });
    // The value is copied into an inner callable without arguments, the form in which guarded is
    // used here; the trailing () runs it at once.
    connect(edtSucheArtikel3, &LookupEdit::lookupSelected, this, [this](const QString& value) {
        guarded([this, value] { edtSucheArtikel3LookupSelect(value); })();
    });
    connect(GRID2, &StockGrid::cellClicked, this, guarded([this] { GRID2CellClick(); }));
    connect(edtSucheRegalplatz3, &LookupEdit::entered, this,
            guarded([this] { edtSucheRegalplatz3Enter(); }));
    edtSucheRegalplatz3->setKeyDownHandler([this](int& key) { edtSucheRegalplatz3KeyDown(key); });
    edtMenge3->setKeyDownHandler([this](int& key) { edtMenge3KeyDown(key); });
    connect(edtMenge3, &QuantityEdit::scanRefused, this,
            guarded([this] { m_feedback->refused(QuantityEdit::scanRefusedText(), edtMenge3); }));
    connect(btnUmlagerungSpeichern, &QPushButton::clicked, this,
            guarded([this] { btnUmlagerungSpeichernClick(); }));
}

TDM2& RelocationView::dm() const
{
    // Needs a context whose dataModule gives a non-null pointer.
    return *m_context.dataModule();
}

bool RelocationView::scanMode() const
{
    // A context without a scanMode function counts as scan mode off.
    return m_context.scanMode && m_context.scanMode();
}

void RelocationView::enterView()
{
    RemoteDataset& regale = dm().XDSRegalplaetze;
    regale.open();
    // Emptied first, because every entry into the view adds the whole list again.
    edtSucheRegalplatz3->clearLookup();
    for (regale.first(); !regale.eof(); regale.next())
        edtSucheRegalplatz3->addLookup(regale.fieldText(QStringLiteral("Regalplatz")));
    m_context.holeletztebewegungen(QStringLiteral("BewList3"));
    focusField(edtSucheArtikel3);
}

QWidget* RelocationView::field(BookingField field) const
{
    // Without a default branch the compiler can warn when BookingField gains a value. Lager,
    // Regalplatz and Bestand lead to the grid because a click there is what sets them.
    switch (field) {
    case BookingField::Artikel:
        return edtSucheArtikel3;
    case BookingField::Menge:
        return edtMenge3;
    case BookingField::Ziel:
        return edtSucheRegalplatz3;
    case BookingField::Lager:
    case BookingField::Regalplatz:
    case BookingField::Beleg:
    case BookingField::Bestand:
        return GRID2;
    }
    return nullptr;
}

void RelocationView::refuse(const Refusal& refusal)
{
    m_feedback->refused(refusal.text, field(refusal.field));
}

void RelocationView::edtSucheArtikel3Enter()
{
    m_feedback->clearOnNextKey();
    // The source fields are emptied together with hiding the grid, so they do not keep the row
    // clicked for the previous article.
    Layout8->hide();
    edtUMBLager->clear();
    edtUMBRegalplatz->clear();
    edtUMBBestand->clear();
}

void RelocationView::edtSucheArtikel3Typing()
{
    articleSearch(*edtSucheArtikel3, dm(), scanMode());
}

void RelocationView::edtSucheArtikel3KeyDown(int& key)
{
    m_feedback->keyInArticleField();
    // A text of one character starts no lookup and leaves the Return in key.
    if (!LookupEdit::isReturn(key) || edtSucheArtikel3->text().size() < 2)
        return;
    if (const std::optional<Refusal> refusal =
            stockLookup(edtSucheArtikel3->text(), *GRID2, *Layout8, dm())) {
        key = 0;
        refuse(*refusal);
    }
}

void RelocationView::edtSucheArtikel3LookupSelect(const QString& value)
{
    if (value.size() < 2)
        return;
    // Looks up the value handed over by the list, not the field's text, and has no key to clear on
    // a refusal.
    if (const std::optional<Refusal> refusal = stockLookup(value, *GRID2, *Layout8, dm()))
        refuse(*refusal);
}

void RelocationView::GRID2CellClick()
{
    const std::optional<StockRow> row = GRID2->currentStockRow();
    if (!row)
        return;
    const QString bestand = generalNumberText(row->bestand);
    // QuantityEdit turns anything but one to nine digits into "0", so a stock of -3 proposes "0"
    // while edtUMBBestand still shows the stock itself.
    edtMenge3->setText(bestand);
    edtUMBLager->setText(row->lager);
    edtUMBRegalplatz->setText(row->regalplatz);
    edtUMBBestand->setText(bestand);
    focusField(edtSucheRegalplatz3);
}

void RelocationView::edtSucheRegalplatz3Enter()
{
    edtSucheRegalplatz3->setLookupEnabled(!scanMode());
}

void RelocationView::edtSucheRegalplatz3KeyDown(int& key)
{
    if (!LookupEdit::isReturn(key))
        return;
    key = 0;
    // The blanks are trimmed for this check only; the field, and with it the later
    // RelocationInput, keeps the text as entered. Only an accepted shelf moves the focus on to the
    // quantity.
    if (const std::optional<Refusal> refusal = checkScannedShelf(
            trimBlanks(edtSucheRegalplatz3->text()), dm().XDSRegalplaetze, BookingField::Ziel)) {
        refuse(*refusal);
        return;
    }
    focusField(edtMenge3);
}

void RelocationView::edtMenge3KeyDown(int& key)
{
    if (!LookupEdit::isReturn(key))
        return;
    // The last field of the chain books, as in the other views.
    key = 0;
    btnUmlagerungSpeichernClick();
}

bool RelocationView::btnUmlagerungSpeichernClick()
{
    m_feedback->clear();
    // The article and the target warehouse come from the lookup's current row, which the grid
    // keeps on the row last selected.
    RemoteDataset& stock = dm().XDSBA;
    // Without an open dataset that holds at least one row, no field is read and both values go in
    // as empty strings.
    const bool row = stock.active() && stock.recordCount() > 0;
    const RelocationInput input{edtSucheArtikel3->text(),
                                edtMenge3->text(),
                                edtSucheRegalplatz3->text(),
                                edtUMBLager->text(),
                                edtUMBRegalplatz->text(),
                                edtUMBBestand->text(),
                                row ? stock.fieldText(QStringLiteral("Artikelnummer")) : QString(),
                                row ? stock.fieldText(QStringLiteral("Lager")) : QString()};
    if (const std::optional<Refusal> refusal = bookRelocation(
            input, dm(), m_context.manager(), m_context.schreibzeichen(), m_attempt)) {
        // The fields keep their contents on a refusal, so one of them can be corrected and the
        // booking tried again.
        refuse(*refusal);
        return false;
    }
    m_feedback->saved();
    // The booking is already done here, so a failed refresh is only kept as text. It is reported
    // last, when the view is ready again, and the result stays true.
    const QString refreshFailed = refreshAfterBooking(m_context, QStringLiteral("BewList3"));
    edtSucheArtikel3->clear();
    // Ready for the next article; entering the field hides the stock that was booked from.
    focusField(edtSucheArtikel3);
    reportRefreshFailure(refreshFailed);
    return true;
}
