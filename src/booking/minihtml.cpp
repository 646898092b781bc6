/*
 * Fills item templates with values and turns their small tag markup into the HTML subset that Qt's
 * rich text understands. Placeholders have to be filled first, since the conversion treats "<#" as
 * ordinary text. miniHtmlToRichText scans the markup once: tags go through parseTag and applyTag,
 * which keep a stack of open tags, and characters go to a RichTextWriter that reads the same
 * stack. The output holds flat spans, each with its complete style, so badly nested or unclosed
 * tags still give well-formed output.
 */
#include "booking/minihtml.h"

#include <QStringView>

#include <algorithm>
#include <vector>

// The first entry whose name matches without regard to case wins. An unknown name gives an empty
// text, so its placeholder simply disappears from a filled template.
QString namedValue(const NamedValues& values, const QString& name)
{
    for (const auto& [key, value] : values) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QString fillTemplate(const QString& itemTemplate, const NamedValues& values)
{
    QString result;
    result.reserve(itemTemplate.size() * 2);
    qsizetype pos = 0;
    // For "A<#x>B" with x = 1, start is 1 and end is 4: "A" is copied, the name "x" is looked up,
    // and pos moves to 5, giving "A1B". Only the template is searched, so a placeholder inside a
    // value is not replaced. One without a closing '>' ends the loop and is copied as it stands.
    while (pos < itemTemplate.size()) {
        const qsizetype start = itemTemplate.indexOf(QLatin1String("<#"), pos);
        if (start < 0)
            break;
        const qsizetype end = itemTemplate.indexOf(QLatin1Char('>'), start + 2);
        if (end < 0)
            break;
        result += QStringView(itemTemplate).mid(pos, start - pos);
        result += namedValue(values, itemTemplate.mid(start + 2, end - start - 2));
        pos = end + 1;
    }
    result += QStringView(itemTemplate).mid(pos);
    return result;
}

QColor miniHtmlColor(const QString& name)
{
    // The item markup names its colours with a "gc" prefix; the six the panel
    // uses are pinned here so they stay distinct whatever the platform's names say.
    static const QList<QPair<QLatin1String, QColor>> fixed = {
        {QLatin1String("gcgray"), QColor(0x80, 0x80, 0x80)},
        {QLatin1String("gcblue"), QColor(0x00, 0x00, 0xFF)},
        {QLatin1String("gcorange"), QColor(0xFF, 0xA5, 0x00)},
        {QLatin1String("gcteal"), QColor(0x00, 0x80, 0x80)},
        {QLatin1String("gcred"), QColor(0xFF, 0x00, 0x00)},
        {QLatin1String("gcgreen"), QColor(0x00, 0x80, 0x00)},
    };
    const QString trimmed = name.trimmed();
    for (const auto& [key, color] : fixed) {
        if (trimmed.compare(key, Qt::CaseInsensitive) == 0)
            return color;
    }
    // Other names lose the prefix and go to Qt: "gcNavy" is looked up as "Navy". An unknown or
    // empty name gives an invalid colour, which styleOfStack takes as "not set".
    QString plain = trimmed;
    if (plain.startsWith(QLatin1String("gc"), Qt::CaseInsensitive))
        plain = plain.mid(2);
    if (plain.isEmpty() || !QColor::isValidColor(plain))
        return {};
    return QColor(plain);
}

namespace {

enum class TagKind
{
    Bold,
    Italic,
    Underline,
    Strike,
    Font,
    Unknown, // kept on the stack only so that <//> and its own closing tag find it
};

// A size of 0, an invalid colour and an empty face mean that the tag does not set that property,
// so the value of an enclosing font tag stays in force.
struct OpenTag
{
    TagKind kind;
    QString name;
    double size = 0;
    QColor color;
    QString face;
};

struct Attribute
{
    QString name;
    QString value;
};

struct ParsedTag
{
    bool closing = false;
    bool selfClosing = false;
    bool closeLast = false; // <//>
    QString name;
    QList<Attribute> attributes;
};

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_');
}

// content is what stands between '<' and '>'.
ParsedTag parseTag(QStringView content)
{
    ParsedTag tag;
    QStringView rest = content.trimmed();
    // Tested before the leading slash, which would otherwise turn these two forms into a closing
    // tag without a name.
    if (rest == u"//" || rest == u"/") {
        tag.closeLast = true;
        return tag;
    }
    if (rest.startsWith(u'/')) {
        tag.closing = true;
        rest = rest.mid(1).trimmed();
    }
    // The slash is removed before the attributes are read, so it never becomes part of an unquoted
    // value.
    if (rest.endsWith(u'/')) {
        tag.selfClosing = true;
        rest.chop(1);
    }
    qsizetype i = 0;
    while (i < rest.size() && isNameChar(rest[i]))
        ++i;
    // Tag and attribute names are lower-cased here, and the exact comparisons in kindOf and
    // attributeValue depend on it. Attribute values keep their case.
    tag.name = rest.left(i).toString().toLower();
    // From font color="gcRed" size=9 this reads color with the value gcRed and size with the value
    // 9. Each pass moves i forward, so malformed input cannot hang the loop; an attribute without
    // a name, as in "=5", is read and dropped.
    while (i < rest.size()) {
        while (i < rest.size() && rest[i].isSpace())
            ++i;
        const qsizetype nameStart = i;
        while (i < rest.size() && !rest[i].isSpace() && rest[i] != u'=')
            ++i;
        Attribute attribute;
        attribute.name = rest.mid(nameStart, i - nameStart).toString().toLower();
        while (i < rest.size() && rest[i].isSpace())
            ++i;
        if (i < rest.size() && rest[i] == u'=') {
            ++i;
            while (i < rest.size() && rest[i].isSpace())
                ++i;
            if (i < rest.size() && (rest[i] == u'"' || rest[i] == u'\'')) {
                const QChar quote = rest[i++];
                const qsizetype valueStart = i;
                // Without a closing quote, the value runs to the end of the tag.
                while (i < rest.size() && rest[i] != quote)
                    ++i;
                attribute.value = rest.mid(valueStart, i - valueStart).toString();
                if (i < rest.size())
                    ++i;
            } else {
                const qsizetype valueStart = i;
                while (i < rest.size() && !rest[i].isSpace())
                    ++i;
                attribute.value = rest.mid(valueStart, i - valueStart).toString();
            }
        }
        if (!attribute.name.isEmpty())
            tag.attributes.append(attribute);
        else if (i == nameStart)
            ++i; // a lone '=' or similar: step over it
    }
    return tag;
}

QString attributeValue(const ParsedTag& tag, QLatin1String name)
{
    // The first of repeated attributes counts. A missing one gives an empty text, which leaves
    // size, colour and face unset.
    for (const Attribute& attribute : tag.attributes) {
        if (attribute.name == name)
            return attribute.value;
    }
    return {};
}

// Only letters, digits, blanks and '-' reach the style attribute.
QString safeFontFamily(const QString& face)
{
    QString result;
    // The style text is written without escaping, so a quote or semicolon in the name would end
    // the family or the attribute early. Commas are dropped too: "A, B" becomes the single name "A
    // B".
    for (QChar c : face) {
        if (c.isLetterOrNumber() || c == QLatin1Char(' ') || c == QLatin1Char('-'))
            result += c;
    }
    return result.trimmed();
}

// Collects text runs, each written as one span with the style that was in
// force when the run began; the style follows the stack of open tags.
class RichTextWriter
{
public:
    // Keeps a reference to the caller's stack, which must outlive the writer. Each change of the
    // stack has to stand between beforeStyleChange and afterStyleChange: the first writes the
    // pending text in the old style, the second computes the new one.
    explicit RichTextWriter(const std::vector<OpenTag>& stack) : m_stack(stack) {}

    void text(QChar c) { m_run += c; }
    void lineBreak()
    {
        // Pending text must come out ahead of the break. The style is kept, so bold text goes on
        // being bold on the next line.
        flush();
        m_out += QLatin1String("<br />");
    }
    void beforeStyleChange() { flush(); }
    void afterStyleChange() { m_runStyle = styleOfStack(); }
    QString finish()
    {
        flush();
        // The pre-wrap setting keeps runs of blanks, which HTML would otherwise merge into one.
        return QLatin1String("<p style=\"margin:0px; white-space:pre-wrap;\">") + m_out +
               QLatin1String("</p>");
    }

private:
    QString styleOfStack() const
    {
        bool bold = false;
        bool italic = false;
        bool underline = false;
        bool strike = false;
        double size = 0;
        QColor color;
        QString face;
        // Goes from the innermost tag outwards. Size, colour and face are each taken from the
        // first font tag that sets them: size 8 inside a font with size 10 and red gives 8pt in
        // red. The other styles add up, however deep they are.
        for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it) {
            switch (it->kind) {
            case TagKind::Bold:
                bold = true;
                break;
            case TagKind::Italic:
                italic = true;
                break;
            case TagKind::Underline:
                underline = true;
                break;
            case TagKind::Strike:
                strike = true;
                break;
            case TagKind::Font:
                if (size == 0 && it->size > 0)
                    size = it->size;
                if (!color.isValid() && it->color.isValid())
                    color = it->color;
                if (face.isEmpty() && !it->face.isEmpty())
                    face = it->face;
                break;
            case TagKind::Unknown:
                break;
            }
        }
        QString style;
        if (bold)
            style += QLatin1String("font-weight:700; ");
        if (italic)
            style += QLatin1String("font-style:italic; ");
        if (underline || strike) {
            // Both decorations go into one property, because a second text-decoration would
            // replace the first.
            style += QLatin1String("text-decoration:");
            if (underline)
                style += QLatin1String(" underline");
            if (strike)
                style += QLatin1String(" line-through");
            style += QLatin1String("; ");
        }
        if (size > 0)
            style += QStringLiteral("font-size:%1pt; ").arg(size);
        if (color.isValid())
            style += QStringLiteral("color:%1; ").arg(color.name());
        if (!face.isEmpty())
            style += QStringLiteral("font-family:'%1'; ").arg(face);
        return style.trimmed();
    }

    void flush()
    {
        // Tags that follow each other directly leave no text between them, and so no empty spans.
        if (m_run.isEmpty())
            return;
        // Decoded entities arrive here as plain characters and are escaped again, so a literal '<'
        // in the text cannot start a tag in the output.
        const QString escaped = m_run.toHtmlEscaped();
        // The two-argument form of arg replaces both markers in one pass. Chained calls would also
        // replace a "%1" or "%2" that stands in the text itself.
        if (m_runStyle.isEmpty())
            m_out += escaped;
        else
            m_out += QStringLiteral("<span style=\"%1\">%2</span>").arg(m_runStyle, escaped);
        m_run.clear();
    }

    const std::vector<OpenTag>& m_stack;
    QString m_out;
    QString m_run;
    QString m_runStyle;
};

bool decodeEntity(QStringView markup, qsizetype& pos, QChar& decoded)
{
    static const QList<QPair<QLatin1String, QChar>> entities = {
        {QLatin1String("&amp;"), QLatin1Char('&')}, {QLatin1String("&lt;"), QLatin1Char('<')},
        {QLatin1String("&gt;"), QLatin1Char('>')},  {QLatin1String("&quot;"), QLatin1Char('"')},
        {QLatin1String("&nbsp;"), QChar::Nbsp},
    };
    // The closing semicolon is part of each match. An entity outside this table leaves pos
    // unchanged and returns false, so the caller writes its '&' as ordinary text.
    for (const auto& [entity, c] : entities) {
        if (markup.mid(pos).startsWith(entity, Qt::CaseInsensitive)) {
            decoded = c;
            pos += entity.size();
            return true;
        }
    }
    return false;
}

void removeLast(std::vector<OpenTag>& stack, TagKind kind, const QString& name = {})
{
    // Takes the innermost tag of the kind even if others were opened after it: closing b while a
    // later i is open leaves the i in force. Without a match the stack stays as it is. Names are
    // compared only for unknown tags, which all share one kind.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if (it->kind == kind && (kind != TagKind::Unknown || it->name == name)) {
            // A reverse iterator's base points one element further on, so the next one's base is
            // the element found.
            stack.erase(std::next(it).base());
            return;
        }
    }
}

TagKind kindOf(const QString& name)
{
    if (name == QLatin1String("b"))
        return TagKind::Bold;
    if (name == QLatin1String("i"))
        return TagKind::Italic;
    if (name == QLatin1String("u"))
        return TagKind::Underline;
    if (name == QLatin1String("s"))
        return TagKind::Strike;
    if (name == QLatin1String("font"))
        return TagKind::Font;
    return TagKind::Unknown;
}

void applyTag(const ParsedTag& tag, std::vector<OpenTag>& stack, RichTextWriter& writer)
{
    // Closes whatever was opened last, unknown tags included; with nothing open it has no effect.
    if (tag.closeLast) {
        if (!stack.empty()) {
            writer.beforeStyleChange();
            stack.pop_back();
            writer.afterStyleChange();
        }
        return;
    }
    // A break has no content, so it is never put on the stack, and its closing form is ignored.
    if (tag.name == QLatin1String("br")) {
        if (!tag.closing)
            writer.lineBreak();
        return;
    }
    if (tag.name.isEmpty())
        return;
    const TagKind kind = kindOf(tag.name);
    if (tag.closing) {
        writer.beforeStyleChange();
        removeLast(stack, kind, tag.name);
        writer.afterStyleChange();
        return;
    }
    // A self-closing tag encloses no text, so its style would apply to nothing.
    if (tag.selfClosing)
        return;
    OpenTag open{kind, tag.name, 0, QColor(), QString()};
    if (kind == TagKind::Font) {
        bool ok = false;
        // A missing or unreadable size fails the conversion and leaves 0, so the enclosing size
        // applies.
        const double size = attributeValue(tag, QLatin1String("size")).trimmed().toDouble(&ok);
        // Sizes beyond what a list item can show are ignored rather than drawn.
        if (ok && size > 0 && size <= 200)
            open.size = size;
        open.color = miniHtmlColor(attributeValue(tag, QLatin1String("color")));
        open.face = safeFontFamily(attributeValue(tag, QLatin1String("face")));
    }
    writer.beforeStyleChange();
    stack.push_back(open);
    writer.afterStyleChange();
}

} // namespace

QString miniHtmlToRichText(const QString& markup)
{
    std::vector<OpenTag> stack;
    RichTextWriter writer(stack);
    const QStringView view(markup);
    qsizetype pos = 0;
    while (pos < view.size()) {
        const QChar c = view[pos];
        if (c == u'<') {
            // The tag ends at the first '>', even one inside a quoted value. Without a '>', or
            // when neither a letter nor a slash follows, the '<' is text, as in "a < b".
            const qsizetype end = view.indexOf(u'>', pos + 1);
            const QChar next = pos + 1 < view.size() ? view[pos + 1] : QChar();
            if (end > pos && (next.isLetter() || next == u'/')) {
                applyTag(parseTag(view.mid(pos + 1, end - pos - 1)), stack, writer);
                pos = end + 1;
                continue;
            }
        } else if (c == u'&') {
            QChar decoded;
            if (decodeEntity(view, pos, decoded)) {
                writer.text(decoded);
                continue;
            }
        } else if (c == u'\r') {
            // Carriage returns are dropped and line feeds become blanks, so a CRLF pair gives one
            // blank. With pre-wrap in force, a line feed left in the text would show as a line
            // break; only the br tag is meant to make one.
            ++pos;
            continue;
        } else if (c == u'\n') {
            writer.text(QLatin1Char(' '));
            ++pos;
            continue;
        }
        writer.text(c);
        ++pos;
    }
    // Tags still open need no closing, because each span was completed when its run was written.
    return writer.finish();
}
