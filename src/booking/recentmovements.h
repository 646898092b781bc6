#pragma once

#include <QString>

class RemoteDataset;
class RichTextList;

// The item template of the recent movements panels: date and time with the
// user's initials, then article, warehouse and shelf location, then quantity
// and kind of the movement.
QString recentMovementsTemplate();

// MENGE of an item: the quantity, red when negative, green when positive,
// nothing when zero.
QString movementQuantityMarkup(double menge);
// ART of an item: the kind of movement for Eingang 1 and 2, nothing otherwise.
QString movementKindMarkup(int eingang);

// Refills the panel from an opened dataset of the latest movements, one item
// per row in the dataset's order, drawn once at the end.
void fillRecentMovementsPanel(RichTextList& panel, RemoteDataset& XDSLetzteBewegungen);
