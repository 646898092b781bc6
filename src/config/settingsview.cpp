#include "config/settingsview.h"

#include "common/scaledlayout.h"
#include "common/text.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QRegularExpressionValidator>

namespace {

constexpr int kLabelX = 16;
// Wide enough for "Host (IP oder Domain)" also where fonts are fully hinted (FreeType on
// Windows draws it about 4 % wider than fontconfig does on Linux).
constexpr int kLabelWidth = 140;
constexpr int kFieldX = 160;
// The check boxes reach further right than the fields, so that their long
// texts fit beside the box at every size of the window.
constexpr int kCheckWidth = 420;

QLineEdit* makeEdit(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

QCheckBox* makeCheck(QWidget* parent, const char* name, const QString& text)
{
    auto* check = new QCheckBox(text, parent);
    check->setObjectName(QLatin1String(name));
    return check;
}

void makeDigitsOnly(QLineEdit* edit)
{
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    edit->setInputMethodHints(Qt::ImhDigitsOnly);
}

} // namespace

void PopupNotifyingComboBox::hidePopup()
{
    // Qt also calls this while hiding the widget; only a list that was open closes.
    const bool wasOpen = view() && view()->window()->isVisible();
    QComboBox::hidePopup();
    // A choice from the list closes it before the combo box takes the chosen
    // entry; tell of the close once the choice has been taken.
    if (wasOpen)
        QMetaObject::invokeMethod(this, &PopupNotifyingComboBox::popupClosed, Qt::QueuedConnection);
}

SettingsView::SettingsView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SettingsView"));
    auto* layout = new ScaledLayout(this, QSize(823, 600));

    comboSSL = new QComboBox(this);
    comboSSL->setObjectName(QStringLiteral("comboSSL"));
    comboSSL->addItems({QStringLiteral("http://"), QStringLiteral("https://")});
    comboSSL->setCurrentIndex(0);

    edtHost = makeEdit(this, "edtHost");
    edtPort = makeEdit(this, "edtPort");
    makeDigitsOnly(edtPort);
    edtPort->setMaxLength(6);
    edtMandant = makeEdit(this, "edtMandant");
    edtremotedbbenutzer = makeEdit(this, "edtremotedbbenutzer");
    edtremotedbpasswort = makeEdit(this, "edtremotedbpasswort");
    edtremotedbpasswort->setEchoMode(QLineEdit::Password);
    edtPersonalnummer = makeEdit(this, "edtPersonalnummer");
    makeDigitsOnly(edtPersonalnummer);
    edtbenutzer = makeEdit(this, "edtbenutzer");
    edtpasswort = makeEdit(this, "edtpasswort");
    edtpasswort->setEchoMode(QLineEdit::Password);
    checkautomatischanmelden =
        makeCheck(this, "checkautomatischanmelden",
                  QStringLiteral("Immer automatisch mit diesem Benutzer anmelden"));
    comboStandardLager = new PopupNotifyingComboBox(this);
    comboStandardLager->setObjectName(QStringLiteral("comboStandardLager"));
    comboStandardLager->addItem(QStringLiteral("[-]"));
    comboStandardLager->setCurrentIndex(0);
    checkScanModEinstellungen =
        makeCheck(this, "checkScanModEinstellungen",
                  QStringLiteral("Im Scanmodus Funktion Einstellungen deaktivieren"));
    checkScanModAbmelden = makeCheck(this, "checkScanModAbmelden",
                                     QStringLiteral("Im Scanmodus Funktion Abmelden deaktivieren"));
    checkScanModLager = makeCheck(this, "checkScanModLager",
                                  QStringLiteral("Im Scanmodus Lagerauswahl überspringen"));
    btnUebernehmen = new QPushButton(QStringLiteral("Übernehmen"), this);
    btnUebernehmen->setObjectName(QStringLiteral("btnUebernehmen"));

    struct Row
    {
        const char* label;
        QWidget* control;
        int y;
        int width;
        int height;
    };
    const Row rows[] = {
        // Wide enough for "https://" beside the list's arrow at every size.
        {"Protokoll", comboSSL, 35, 90, 27},
        {"Host (IP oder Domain)", edtHost, 64, 297, 27},
        {"Port (normal leer)", edtPort, 93, 73, 27},
        {"Mandant (mandant01)", edtMandant, 123, 297, 27},
        {"RemoteDB-Benutzer", edtremotedbbenutzer, 154, 297, 27},
        {"RemoteDB-Passwort", edtremotedbpasswort, 183, 297, 27},
        {"Personalnummer", edtPersonalnummer, 212, 297, 27},
        {"Benutzername", edtbenutzer, 241, 297, 27},
        {"Passwort", edtpasswort, 270, 297, 27},
        {nullptr, checkautomatischanmelden, 307, kCheckWidth, 19},
        {"Standard-Lager", comboStandardLager, 361, 297, 27},
        {nullptr, checkScanModEinstellungen, 403, kCheckWidth, 19},
        {nullptr, checkScanModAbmelden, 427, kCheckWidth, 19},
        {nullptr, checkScanModLager, 451, kCheckWidth, 19},
        {nullptr, btnUebernehmen, 476, 297, 30},
    };
    QWidget* previous = nullptr;
    for (const Row& row : rows) {
        if (row.label) {
            auto* label = new QLabel(QString::fromUtf8(row.label), this);
            label->setBuddy(row.control);
            layout->addWidget(label, QRect(kLabelX, row.y, kLabelWidth, row.height));
        }
        layout->addWidget(row.control, QRect(kFieldX, row.y, row.width, row.height));
        if (previous)
            setTabOrder(previous, row.control);
        previous = row.control;
    }

    edtMandant->installEventFilter(this);
}

void SettingsView::edtMandantExit()
{
    edtMandant->setText(trimBlanks(lowerAsciiLetters(edtMandant->text())));
}

bool SettingsView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edtMandant && event->type() == QEvent::FocusOut)
        edtMandantExit();
    return QWidget::eventFilter(watched, event);
}
