#pragma once

#include <QtGlobal>

class QKeyEvent;

// Tells a barcode scanner's keys from a person's by their pace. A wedge scanner types a whole
// code and its Return a few milliseconds a key; nobody types 30 ms a key by hand. The pace is
// read from the time stamps the window system gives the key events, so a busy machine that
// delivers them late does not change it.
class KeyPace
{
public:
    static constexpr quint32 kScannerGapMs = 30;

    // Notes a key press; true when it follows the key noted before at scanner pace. A key
    // without a time stamp (0: made by the program, not by the window system) never does.
    bool atScannerPace(const QKeyEvent& event);
    bool atScannerPace(quint64 timestamp);
    void reset() { m_last = 0; }

private:
    quint64 m_last = 0;
};

// Whether a key press carries text to type (not Return, arrows, Ctrl+A and the like).
bool typesText(const QKeyEvent& event);
