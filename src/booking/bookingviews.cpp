/*
 * Builds the put-away, removal and relocation forms from one set of helpers, so that rows, source
 * fields, buttons and panels look alike in the three views. The constructors create the widgets,
 * place them and store the pointers in the views' members; lookups and bookings are not connected
 * here. Positions are given in the units of an 823 by 600 view, the size handed to each view's
 * ScaledLayout. Removal and relocation keep their source and quantity fields in a group that
 * starts hidden, while put-away shows its fields from the start.
 */
#include "booking/bookingviews.h"

#include "booking/richtextlist.h"
#include "common/scaledlayout.h"

#include <QRegularExpressionValidator>

namespace {

// The rectangles below are measured against this size. Captions end at 16 + 129 = 145, and fields
// run from 152 to 152 + 297 = 449.
constexpr QSize kViewSize(823, 600);
constexpr int kLabelX = 16;
constexpr int kLabelWidth = 129;
constexpr int kFieldX = 152;
constexpr int kFieldWidth = 297;
constexpr int kRowHeight = 27;

// Creates one row with the caption left of the field, both owned by parent. LookupEdit names its
// drop-down after the object name, so edtSucheArtikel1 gets a list called edtSucheArtikel1Lookup.
// Qt's tab order follows creation order, so the order of these calls matters too.
template <typename Edit>
Edit* addField(QWidget* parent, ScaledLayout* layout, const char* name, const QString& label, int y)
{
    auto* edit = new Edit(parent);
    edit->setObjectName(QLatin1String(name));
    auto* caption = new QLabel(label, parent);
    caption->setBuddy(edit);
    layout->addWidget(caption, QRect(kLabelX, y, kLabelWidth, kRowHeight));
    layout->addWidget(edit, QRect(kFieldX, y, kFieldWidth, kRowHeight));
    return edit;
}

QLineEdit* addQuantity(QWidget* parent, ScaledLayout* layout, const char* name, int y)
{
    auto* edit = addField<QLineEdit>(parent, layout, name, QStringLiteral("Menge"), y);
    // The pattern admits digits only, but also an empty field and any number of digits, so whoever
    // reads the text has to deal with emptiness and overflow.
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    edit->setInputMethodHints(Qt::ImhDigitsOnly);
    edit->setText(QStringLiteral("0"));
    return edit;
}

QLineEdit* addSource(QWidget* parent, ScaledLayout* layout, const char* name, const QString& label,
                     int y)
{
    auto* edit = addField<QLineEdit>(parent, layout, name, label, y);
    // A disabled field takes no typing and no focus, so Tab skips it; the program can still set
    // its text.
    edit->setEnabled(false);
    return edit;
}

QPushButton* addButton(QWidget* parent, ScaledLayout* layout, const char* name, int y)
{
    auto* button = new QPushButton(QStringLiteral("speichern"), parent);
    button->setObjectName(QLatin1String(name));
    layout->addWidget(button, QRect(kFieldX, y, kFieldWidth, 30));
    return button;
}

QLabel* addResultLabel(QWidget* parent, ScaledLayout* layout, const char* name, int y)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    layout->addWidget(label, QRect(kFieldX, y, 600, kRowHeight));
    return label;
}

RichTextList* addPanel(QWidget* parent, ScaledLayout* layout, const char* name, int top)
{
    auto* panel = new RichTextList(parent);
    panel->setObjectName(QLatin1String(name));
    // The panel takes the full width and the height left below top: 600 - 300 = 300 for put-away,
    // 600 - 320 = 280 for the other two.
    layout->addWidget(panel, QRect(0, top, kViewSize.width(), kViewSize.height() - top));
    return panel;
}

// A group of fields that shows only after a stock lookup found stock.
QWidget* addGroup(QWidget* parent, ScaledLayout* layout, const char* name, QRect rect,
                  ScaledLayout** groupLayout)
{
    // The group has a layout of its own, measured against its own rectangle. Its children
    // therefore count y from the group's top: y = 5 in a group placed at 70 lies at 75 in the
    // view. The layout goes back through groupLayout, and the caller needs it to add the children.
    auto* group = new QWidget(parent);
    group->setObjectName(QLatin1String(name));
    *groupLayout = new ScaledLayout(group, rect.size());
    layout->addWidget(group, rect);
    // Hidden explicitly, so showing the view does not bring the group up; it needs its own show
    // call.
    group->hide();
    return group;
}

} // namespace

PutAwayView::PutAwayView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PutAwayView"));
    auto* layout = new ScaledLayout(this, kViewSize);
    edtSucheArtikel1 =
        addField<LookupEdit>(this, layout, "edtSucheArtikel1", QStringLiteral("Artikel"), 40);
    edtSucheLager1 =
        addField<LookupEdit>(this, layout, "edtSucheLager1", QStringLiteral("Lager"), 75);
    edtSucheRegalplatz1 = addField<LookupEdit>(this, layout, "edtSucheRegalplatz1",
                                               QStringLiteral("Regalplatz"), 110);
    edtMenge1 = addQuantity(this, layout, "edtMenge1", 145);
    edtWareneingang1 =
        addField<LookupEdit>(this, layout, "edtWareneingang1", QStringLiteral("Wareneingang"), 180);
    btnAnRegalplatzspeichern = addButton(this, layout, "btnAnRegalplatzspeichern", 215);
    labelgespeichert1 = addResultLabel(this, layout, "labelgespeichert1", 255);
    BewList1 = addPanel(this, layout, "BewList1", 300);
}

RemovalView::RemovalView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RemovalView"));
    auto* layout = new ScaledLayout(this, kViewSize);
    edtSucheArtikel2 =
        addField<LookupEdit>(this, layout, "edtSucheArtikel2", QStringLiteral("Artikel"), 40);

    ScaledLayout* group = nullptr;
    // The group covers y 70 to 290 and the result label starts at 292, outside it, so a result can
    // be read while the group is hidden.
    Layout10 = addGroup(this, layout, "Layout10", QRect(0, 70, kViewSize.width(), 220), &group);
    edtvonlager = addSource(Layout10, group, "edtvonlager", QStringLiteral("Lager"), 5);
    edtVonRegalplatz =
        addSource(Layout10, group, "edtVonRegalplatz", QStringLiteral("Regalplatz"), 37);
    edtVonBestand = addSource(Layout10, group, "edtVonBestand", QStringLiteral("Bestand"), 69);
    edtMenge2 = addQuantity(Layout10, group, "edtMenge2", 101);
    edtAuftrag2 =
        addField<LookupEdit>(Layout10, group, "edtAuftrag2", QStringLiteral("Auftrag"), 133);
    btnVonRegalplatzspeichern = addButton(Layout10, group, "btnVonRegalplatzspeichern", 168);

    labelgespeichert2 = addResultLabel(this, layout, "labelgespeichert2", 292);
    BewList2 = addPanel(this, layout, "BewList2", 320);
}

RelocationView::RelocationView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RelocationView"));
    auto* layout = new ScaledLayout(this, kViewSize);
    edtSucheArtikel3 =
        addField<LookupEdit>(this, layout, "edtSucheArtikel3", QStringLiteral("Artikel"), 40);

    ScaledLayout* group = nullptr;
    Layout8 = addGroup(this, layout, "Layout8", QRect(0, 70, kViewSize.width(), 220), &group);
    edtUMBLager = addSource(Layout8, group, "edtUMBLager", QStringLiteral("von Lager"), 5);
    edtUMBRegalplatz =
        addSource(Layout8, group, "edtUMBRegalplatz", QStringLiteral("von Regalplatz"), 37);
    edtUMBBestand = addSource(Layout8, group, "edtUMBBestand", QStringLiteral("Bestand"), 69);
    // Created before the quantity, so Tab goes from the target shelf location to the quantity and
    // then to the button.
    edtSucheRegalplatz3 = addField<LookupEdit>(Layout8, group, "edtSucheRegalplatz3",
                                               QStringLiteral("an Regalplatz"), 101);
    edtMenge3 = addQuantity(Layout8, group, "edtMenge3", 133);
    btnUmlagerungSpeichern = addButton(Layout8, group, "btnUmlagerungSpeichern", 168);

    Labelgespeichert3 = addResultLabel(this, layout, "Labelgespeichert3", 292);
    BewList3 = addPanel(this, layout, "BewList3", 320);
}
