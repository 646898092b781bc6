#include "app/breloapplication.h"
#include "app/tform1.h"
#include "remote/tdm2.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

int main(int argc, char* argv[])
{
    BreloApplication app(argc, argv);
#ifdef Q_OS_WIN
    // Held while the program runs: the installer asks for it to be closed before an upgrade.
    CreateMutexW(nullptr, FALSE, L"Global\\BreloLagerClient");
#endif

    // The window comes first, then the data module; showing the window runs
    // the start-up sequence, which needs both.
    TForm1 Form1;
    TDM2 DM2;
    Form1.setDataModule(&DM2);
    Form1.show();
    if (Form1.startupFailed())
        return 1;
    return app.exec();
}
