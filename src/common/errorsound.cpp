/*
 * Hands out the platform's sound, built on first use, unless a pointer to another is installed;
 * that object must outlive its use here.
 */
#include "common/errorsound.h"

#include <QApplication>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

class PlatformErrorSound : public ErrorSound
{
public:
    void play() override
    {
#ifdef Q_OS_WIN
        MessageBeep(MB_ICONHAND);
#else
        QApplication::beep();
#endif
    }
};

ErrorSound* g_installed = nullptr;

} // namespace

ErrorSound& errorSound()
{
    static PlatformErrorSound platform;
    return g_installed ? *g_installed : platform;
}

void setErrorSound(ErrorSound* sound)
{
    g_installed = sound;
}
