/*
 * Builds the markup of the recent movements panels and fills a panel from the dataset. The
 * template carries placeholders; fillRecentMovementsPanel gives each item the values for them,
 * with quantity and kind already wrapped in their own coloured markup. The names set there must
 * match the placeholders, since a name without a value is replaced by nothing.
 */
#include "booking/recentmovements.h"

#include "booking/richtextlist.h"
#include "common/regional.h"
#include "remote/remotedataset.h"

// The last tag closes the italics opened before ART, because ART brings balanced tags of its own.
// The grey font begun before "Menge:" stays open and is closed at the end of the item.
QString recentMovementsTemplate()
{
    return QStringLiteral("<b><#DATUMUHRZEIT> (<#BENUTZER>)</b><br/>") +
           QStringLiteral("<font size=\"8\" color=\"gcgray\">Artikel: </font><font size=\"12\" "
                          "color=\"gcblue\"><#ARTIKELNUMMER> </font><font size=\"8\" "
                          "color=\"gcgray\">Lager: </font><font size=\"12\" "
                          "color=\"gcorange\"><#LAGER></font> ") +
           QStringLiteral("<font size=\"8\" color=\"gcgray\">Regal: </font><font size=\"12\" "
                          "color=\"gcTeal\"><#REGAL></font><br/><font size=\"8\" "
                          "color=\"gcgray\">Menge: <#MENGE><I> <#ART><//>");
}

// For example -3 gives red and 3 green bold text; 0 gives an empty text, so only the grey label
// remains in the item.
QString movementQuantityMarkup(double menge)
{
    if (menge < 0)
        return QStringLiteral("<font size=\"12\" color=\"gcred\"><b>") + generalNumberText(menge) +
               QStringLiteral("</b></font>");
    if (menge > 0)
        return QStringLiteral("<font size=\"12\" color=\"gcgreen\"><b>") +
               generalNumberText(menge) + QStringLiteral("</b></font>");
    return {};
}

QString movementKindMarkup(int eingang)
{
    switch (eingang) {
    case 1:
        return QStringLiteral("<font size=\"10\" color=\"gcgreen\"><i>an Regalplatz</i></font>");
    case 2:
        return QStringLiteral("<font size=\"10\" color=\"gcred\"><i>von Regalplatz</i></font>");
    default:
        return {};
    }
}

namespace {

// Ends the update even when reading a row fails, so the panel is never left frozen.
class UpdateBracket
{
public:
    explicit UpdateBracket(RichTextList& list) : m_list(list) { m_list.beginUpdate(); }
    ~UpdateBracket() { m_list.endUpdate(); }
    // A copy would call endUpdate a second time for one beginUpdate.
    UpdateBracket(const UpdateBracket&) = delete;
    UpdateBracket& operator=(const UpdateBracket&) = delete;

private:
    RichTextList& m_list;
};

} // namespace

void fillRecentMovementsPanel(RichTextList& panel, RemoteDataset& XDSLetzteBewegungen)
{
    const QString itemTemplate = recentMovementsTemplate();
    // Declared before the clearing, so emptying and refilling fall into the same update.
    UpdateBracket update(panel);
    panel.clearItems();
    panel.setHeaderText(QStringLiteral("Letzte Bewegungen"));
    panel.setHeaderFontSize(16);
    panel.setItemTemplate(itemTemplate);
    // Starts at the first row wherever an earlier reader left the dataset.
    XDSLetzteBewegungen.first();
    while (!XDSLetzteBewegungen.eof()) {
        RichTextListItem& item = panel.addItem();
        item.setValue(QStringLiteral("DATUMUHRZEIT"),
                      XDSLetzteBewegungen.fieldText("DatumUhrzeit"));
        item.setValue(QStringLiteral("BENUTZER"), XDSLetzteBewegungen.fieldText("Benutzer"));
        item.setValue(QStringLiteral("ARTIKELNUMMER"),
                      XDSLetzteBewegungen.fieldText("Artikelnummer"));
        item.setValue(QStringLiteral("LAGER"), XDSLetzteBewegungen.fieldText("Lager"));
        item.setValue(QStringLiteral("REGAL"), XDSLetzteBewegungen.fieldText("Regalplatz"));
        item.setValue(QStringLiteral("MENGE"),
                      movementQuantityMarkup(XDSLetzteBewegungen.fieldValue("Menge").toDouble()));
        item.setValue(QStringLiteral("ART"),
                      movementKindMarkup(XDSLetzteBewegungen.fieldInt("Eingang")));
        XDSLetzteBewegungen.next();
    }
}
