#include "common/ansi.h"

#ifdef Q_OS_WIN
#include <QStringConverter>

#include <windows.h>
#endif

#include <algorithm>
#include <array>

namespace {

// Windows-1252 differs from Latin-1 only in 0x80..0x9F. Zero marks the five
// unassigned bytes.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x0000, 0x017D, 0x0000, 0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0000, 0x017E, 0x0178,
};

// Looks the character up in the table: U+20AC stands at index 0 and becomes 0x80. What is not
// found becomes "?".
char encode1252(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    for (std::size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == c && c != 0)
            return static_cast<char>(0x80 + i);
    }
    return '?';
}

} // namespace

QByteArray toAnsi(const QString& text)
{
#ifdef Q_OS_WIN
    if (text.isEmpty())
        return QByteArray();
    // Without WC_NO_BEST_FIT_CHARS a character the code page lacks would become a look-alike
    // ("Ω" an "O"), and the stored text another than the one typed. A UTF-8 code page has
    // every character and takes neither the flag nor a default character.
    const bool utf8 = GetACP() == CP_UTF8;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const char* const unknown = utf8 ? nullptr : "?";
    const auto* wide = reinterpret_cast<const wchar_t*>(text.utf16());
    const int length = int(text.size());
    const int size = WideCharToMultiByte(CP_ACP, flags, wide, length, nullptr, 0, unknown, nullptr);
    QByteArray result(size, Qt::Uninitialized);
    WideCharToMultiByte(CP_ACP, flags, wide, length, result.data(), size, unknown, nullptr);
    return result;
#else
    QByteArray result;
    result.reserve(text.size());
    for (QChar c : text)
        result.append(encode1252(c.unicode()));
    return result;
#endif
}

QString fromAnsi(const QByteArray& bytes)
{
#ifdef Q_OS_WIN
    QStringDecoder decoder(QStringConverter::System);
    return decoder.decode(bytes);
#else
    QString result;
    result.reserve(bytes.size());
    for (char b : bytes) {
        // Plain char may be signed; without the cast bytes from 0x80 on could be negative and miss
        // the range check.
        const auto u = static_cast<unsigned char>(b);
        char16_t c = u;
        // An unassigned byte keeps its number: 0x81 becomes U+0081.
        if (u >= 0x80 && u < 0xA0)
            c = kHighControls[u - 0x80] != 0 ? kHighControls[u - 0x80] : u;
        result.append(QChar(c));
    }
    return result;
#endif
}

QString limitToWindows1252(const QString& text)
{
    // Most texts are plain Latin-1 and are returned as they are, without a copy.
    const auto notPlainLatin1 = [](QChar c) {
        return c.unicode() >= 0x80 && (c.unicode() < 0xA0 || c.unicode() > 0xFF);
    };
    if (std::none_of(text.cbegin(), text.cend(), notPlainLatin1))
        return text;

    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // A surrogate pair is one character and gives one "?", so the result can be shorter than
        // the text. The length check keeps a high surrogate at the end from reading past it.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            result.append(QLatin1Char('?'));
            ++i;
        } else if (QChar::isSurrogate(c) || (encode1252(c) == '?' && c != u'?')) {
            // Reached by lone surrogates and characters without a code; a real "?" is copied
            // below.
            result.append(QLatin1Char('?'));
        } else {
            result.append(QChar(c));
        }
    }
    return result;
}
