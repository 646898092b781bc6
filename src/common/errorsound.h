#pragma once

// The sound of a refused input, through the platform's own means: the system's error sound on
// Windows, the bell elsewhere. Tests install one of their own that counts it.
class ErrorSound
{
public:
    virtual ~ErrorSound() = default;
    virtual void play() = 0;
};

// The sound in use; the platform's unless a test installed another.
ErrorSound& errorSound();
// Installs a sound (not owned); nullptr restores the platform's.
void setErrorSound(ErrorSound* sound);
