// The real dialogs, as the program shows them: Qt's own texts in German.
#include "app/breloapplication.h"
#include "common/dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Runs `look` on the modal dialog once it shows; `look` closes it.
void whenModal(QObject* context, const std::function<void(QWidget*)>& look)
{
    // The dialog call blocks the test in an event loop of its own, so this timer has to run before
    // the call; its ticks are what reaches `look` while the dialog is up.
    auto* poll = new QTimer(context);
    QObject::connect(poll, &QTimer::timeout, context, [poll, look] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped before `look` runs, so that no later tick can call it a second time.
        // deleteLater, because this code still runs inside the timer's own signal.
        poll->deleteLater();
        poll->stop();
        look(dialog);
    });
    poll->start(10);
}

} // namespace

class TestDialogs : public QObject
{
    Q_OBJECT

private slots:
    void qtsOwnTextsAreGerman()
    {
        // The cast holds because main makes the application object a BreloApplication.
        QVERIFY(static_cast<BreloApplication*>(qApp)->qtTranslated());
        WidgetDialogService real;
        // The question before a deletion, as the real dialogs ask it.
        QStringList buttons;
        whenModal(this, [&](QWidget* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            QVERIFY(box);
            for (QAbstractButton* button : box->buttons())
                buttons << button->text();
            // The click on No ends the blocking call, which then returns false.
            box->button(QMessageBox::No)->click();
        });
        QVERIFY(!real.askYesNo(QStringLiteral("Wollen Sie den Eintrag mit der ID 7 wirklich "
                                              "löschen?")));
        // The order of the buttons depends on the platform's style, so they are compared sorted.
        buttons.sort();
        QCOMPARE(buttons, (QStringList{"&Ja", "&Nein"}));

        // The save dialog of the export.
        QString title;
        QStringList texts;
        whenModal(this, [&](QWidget* dialog) {
            title = dialog->windowTitle();
            for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
                texts << button->text();
            for (QLabel* label : dialog->findChildren<QLabel*>())
                texts << label->text();
            // Rejecting the dialog is the user's cancel and gives the empty file name checked
            // below.
            qobject_cast<QDialog*>(dialog)->reject();
        });
        QVERIFY(real.saveFileName(QStringLiteral("Excel-Export"), QStringLiteral("bestand.xls"),
                                  QStringLiteral("Excel 97-2003 (*.xls)"))
                    .isEmpty());
        QCOMPARE(title, QStringLiteral("Excel-Export"));
        // The dialog has further buttons and labels, so only these three are looked for, each with
        // its mnemonic mark.
        QVERIFY2(texts.contains(QStringLiteral("Abbrechen")), qPrintable(texts.join('|')));
        QVERIFY2(texts.contains(QStringLiteral("S&peichern")), qPrintable(texts.join('|')));
        QVERIFY2(texts.contains(QStringLiteral("Datei&name:")), qPrintable(texts.join('|')));
    }
};

// A main of its own instead of QTEST_MAIN, since the application object must be a
// BreloApplication.
int main(int argc, char* argv[])
{
    BreloApplication app(argc, argv);
    TestDialogs test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_dialogs.moc"
