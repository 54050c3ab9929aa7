#include "XMLCompiler.h"

#include <cctype>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <unistd.h>

namespace zun
{
namespace
{

constexpr size_t kMaxStrings = 65536; // string indices are u16
constexpr size_t kMaxCount = 65535;   // attribute and child counts are u16
// Far deeper than any real document; keeps hostile input from exhausting the stack
// of the recursive parser and encoder.
constexpr int kMaxDepth = 1000;
constexpr size_t kNone = std::string_view::npos;

struct Attribute
{
    std::string_view name; // names hold no references, so they are slices of the text
    std::string value;
    size_t pos = 0;
};

struct Element
{
    std::string_view tag;
    size_t pos = 0;                    // of the '<'
    std::vector<Attribute> attributes; // without the reserved ones
    std::string name;                  // "_name", empty when absent
    size_t namePos = kNone;
    size_t dataPos = kNone;
    bool isData = false;
    std::vector<Element> children;
};

struct Failure
{
    size_t pos = 0;
    std::string message;
};

std::string quoted(std::string_view s)
{
    std::string out(1, '"');
    out.append(s);
    out += '"';
    return out;
}

std::string hexCodePoint(uint32_t c)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", unsigned(c));
    return buffer;
}

void appendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80)
        out += char(c);
    else if (c < 0x800)
    {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    else
    {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

bool isXMLChar(uint32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isNameStart(uint32_t c)
{
    return c == ':' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool isNameChar(uint32_t c)
{
    return isNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Decodes one code point of strict UTF-8 (no overlong forms, no surrogates).
// Returns its length, or 0 for a malformed sequence.
size_t decodeUtf8(std::string_view s, size_t pos, uint32_t& c)
{
    const auto byte = [&](size_t i)
    {
        return uint8_t(s[i]);
    };
    const uint8_t b0 = byte(pos);
    if (b0 < 0x80)
    {
        c = b0;
        return 1;
    }
    size_t length;
    uint32_t min;
    if ((b0 & 0xE0) == 0xC0)
    {
        length = 2;
        min = 0x80;
        c = b0 & 0x1F;
    }
    else if ((b0 & 0xF0) == 0xE0)
    {
        length = 3;
        min = 0x800;
        c = b0 & 0x0F;
    }
    else if ((b0 & 0xF8) == 0xF0)
    {
        length = 4;
        min = 0x10000;
        c = b0 & 0x07;
    }
    else
        return 0;
    if (s.size() - pos < length)
        return 0;
    for (size_t i = 1; i < length; ++i)
    {
        const uint8_t b = byte(pos + i);
        if ((b & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (b & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return length;
}

int lineAt(std::string_view text, size_t pos)
{
    int line = 1;
    for (size_t i = 0; i < pos && i < text.size(); ++i)
        line += text[i] == '\n';
    return line;
}

/// \name Parser
/// Reads the whole document into elements. The text is checked to be UTF-8 of XML
/// characters first, so the parser may decode without further checks.

class Parser
{
public:
    explicit Parser(std::string_view text)
        : m_text(text)
    {
    }

    [[nodiscard]] bool parseDocument(Element& top);
    [[nodiscard]] const Failure& failure() const { return m_failure; }

private:
    bool fail(size_t pos, std::string message)
    {
        m_failure = {pos, std::move(message)};
        return false;
    }

    bool atEnd() const { return m_pos >= m_text.size(); }
    bool startsWith(std::string_view s) const { return m_text.substr(m_pos).starts_with(s); }
    char peek() const { return m_text[m_pos]; }
    bool skipSpace();
    uint32_t codePointAt(size_t pos, size_t& length) const;

    bool checkCharacters();
    bool parseDeclaration();
    bool parseMisc(bool& sawElement, bool afterTop);
    bool parseComment();
    bool parseMarkupNotSupported();
    bool parseName(std::string_view& name);
    bool parseReference(std::string& out);
    bool parseAttributes(Element& e, bool& empty);
    bool parseStartTag(Element& e, bool& empty);
    bool parseElement(Element& top);
    bool checkData(const Element& e);

    std::string_view m_text;
    size_t m_pos = 0;
    Failure m_failure;
};

bool Parser::skipSpace()
{
    const size_t start = m_pos;
    while (!atEnd() && isSpace(peek()))
        ++m_pos;
    return m_pos != start;
}

uint32_t Parser::codePointAt(size_t pos, size_t& length) const
{
    uint32_t c = 0;
    length = decodeUtf8(m_text, pos, c);
    return c;
}

bool Parser::checkCharacters()
{
    for (size_t pos = 0; pos < m_text.size();)
    {
        size_t length;
        const uint32_t c = codePointAt(pos, length);
        if (length == 0)
            return fail(pos, "the document is not valid UTF-8");
        if (!isXMLChar(c))
            return fail(pos, "character " + hexCodePoint(c) + " is not allowed in XML");
        pos += length;
    }
    return true;
}

bool Parser::parseDocument(Element& top)
{
    if (m_text.starts_with("\xEF\xBB\xBF"))
        m_pos = 3;
    if (!checkCharacters())
        return false;
    if (startsWith("<?xml") && m_pos + 5 < m_text.size() &&
        (isSpace(m_text[m_pos + 5]) || m_text[m_pos + 5] == '?'))
    {
        if (!parseDeclaration())
            return false;
    }
    bool sawElement = false;
    if (!parseMisc(sawElement, false))
        return false;
    if (!sawElement)
        return fail(m_pos, "the document has no top element");
    if (!parseElement(top))
        return false;
    if (top.namePos != kNone)
        return fail(top.namePos, "the top element cannot have \"_name\"");
    if (top.dataPos != kNone)
        return fail(top.dataPos, "the top element cannot have \"_data\"");
    return parseMisc(sawElement, true);
}

// Only the encoding matters here: the compiler reads UTF-8 and nothing else.
bool Parser::parseDeclaration()
{
    const size_t start = m_pos;
    const size_t end = m_text.find("?>", m_pos);
    if (end == kNone)
        return fail(start, "the XML declaration is not closed with \"?>\"");
    const std::string_view body = m_text.substr(m_pos + 5, end - m_pos - 5);
    m_pos = end + 2;
    const size_t at = body.find("encoding");
    if (at == kNone)
        return true;
    size_t i = at + 8;
    while (i < body.size() && isSpace(body[i]))
        ++i;
    if (i < body.size() && body[i] == '=')
        ++i;
    while (i < body.size() && isSpace(body[i]))
        ++i;
    if (i >= body.size() || (body[i] != '"' && body[i] != '\''))
        return fail(start, "the XML declaration's encoding is not quoted");
    const size_t close = body.find(body[i], i + 1);
    if (close == kNone)
        return fail(start, "the XML declaration's encoding is not quoted");
    std::string encoding(body.substr(i + 1, close - i - 1));
    for (char& c : encoding)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    if (encoding != "UTF-8")
        return fail(start,
                    "only UTF-8 documents are supported, not " + quoted(body.substr(i + 1, close - i - 1)));
    return true;
}

// Whitespace and comments around the top element. Stops before the top element, or
// at the end after it.
bool Parser::parseMisc(bool& sawElement, bool afterTop)
{
    while (true)
    {
        skipSpace();
        if (atEnd())
            return true;
        if (startsWith("<!--"))
        {
            if (!parseComment())
                return false;
            continue;
        }
        if (peek() != '<')
            return fail(m_pos, afterTop ? "text after the top element" : "text before the top element");
        if (startsWith("<?") || startsWith("<!"))
        {
            if (!parseMarkupNotSupported())
                return false;
            continue;
        }
        if (afterTop)
            return fail(m_pos, "a second top element; a document has exactly one");
        sawElement = true;
        return true;
    }
}

bool Parser::parseComment()
{
    const size_t start = m_pos;
    const size_t dashes = m_text.find("--", m_pos + 4);
    if (dashes == kNone)
        return fail(start, "the comment is not closed with \"-->\"");
    if (dashes + 2 >= m_text.size() || m_text[dashes + 2] != '>')
        return fail(dashes, "\"--\" is not allowed inside a comment");
    m_pos = dashes + 3;
    return true;
}

// Markup of XML that the readable form has no use for; each is refused by name.
bool Parser::parseMarkupNotSupported()
{
    if (startsWith("<?"))
    {
        std::string_view target = m_text.substr(m_pos + 2, 3);
        if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
            (target[2] | 0x20) == 'l')
            return fail(m_pos, "the XML declaration must come first in the document");
        return fail(m_pos, "processing instructions are not supported");
    }
    if (startsWith("<![CDATA["))
        return fail(m_pos, "CDATA sections are not supported");
    if (startsWith("<!DOCTYPE"))
        return fail(m_pos, "document type declarations are not supported");
    return fail(m_pos, "unexpected \"<!\"");
}

bool Parser::parseName(std::string_view& name)
{
    const size_t start = m_pos;
    size_t length;
    if (atEnd() || !isNameStart(codePointAt(m_pos, length)))
        return false;
    m_pos += length;
    while (!atEnd() && isNameChar(codePointAt(m_pos, length)))
        m_pos += length;
    name = m_text.substr(start, m_pos - start);
    return true;
}

bool Parser::parseReference(std::string& out)
{
    const size_t start = m_pos;
    size_t semicolon = start + 1;
    while (semicolon < m_text.size() &&
           (std::isalnum(uint8_t(m_text[semicolon])) || m_text[semicolon] == '#'))
        ++semicolon;
    if (semicolon == start + 1 || semicolon == m_text.size() || m_text[semicolon] != ';')
        return fail(start, "\"&\" must start a reference such as \"&amp;\"");
    const std::string_view body = m_text.substr(start + 1, semicolon - start - 1);
    m_pos = semicolon + 1;
    if (body == "lt")
        out += '<';
    else if (body == "gt")
        out += '>';
    else if (body == "amp")
        out += '&';
    else if (body == "quot")
        out += '"';
    else if (body == "apos")
        out += '\'';
    else if (body.starts_with('#'))
    {
        const bool hex = body.size() > 1 && body[1] == 'x';
        const std::string_view digits = body.substr(hex ? 2 : 1);
        if (digits.empty())
            return fail(start,
                        "malformed character reference " + quoted(m_text.substr(start, m_pos - start)));
        uint32_t c = 0;
        for (const char d : digits)
        {
            uint32_t v;
            if (d >= '0' && d <= '9')
                v = uint32_t(d - '0');
            else if (hex && d >= 'a' && d <= 'f')
                v = uint32_t(d - 'a' + 10);
            else if (hex && d >= 'A' && d <= 'F')
                v = uint32_t(d - 'A' + 10);
            else
                return fail(start,
                            "malformed character reference " + quoted(m_text.substr(start, m_pos - start)));
            c = c * (hex ? 16 : 10) + v;
            if (c > 0x10FFFF)
                break;
        }
        if (!isXMLChar(c))
            return fail(start, "character reference " + quoted(m_text.substr(start, m_pos - start)) +
                                   " names a character XML does not allow");
        appendUtf8(out, c);
    }
    else
        return fail(start, "unknown entity " + quoted(m_text.substr(start, m_pos - start)));
    return true;
}

bool Parser::parseAttributes(Element& e, bool& empty)
{
    std::unordered_set<std::string_view> seen;
    while (true)
    {
        const bool hadSpace = skipSpace();
        if (atEnd())
            return fail(e.pos, "the start tag of <" + std::string(e.tag) + "> is not closed");
        if (startsWith("/>"))
        {
            m_pos += 2;
            empty = true;
            return true;
        }
        if (peek() == '>')
        {
            ++m_pos;
            empty = false;
            return true;
        }
        const size_t pos = m_pos;
        Attribute a;
        if (!hadSpace || !parseName(a.name))
            return fail(pos, "expected an attribute name, \">\" or \"/>\" in the start tag of <" +
                                 std::string(e.tag) + ">");
        a.pos = pos;
        if (!seen.insert(a.name).second)
            return fail(pos, "attribute " + quoted(a.name) + " appears twice");
        skipSpace();
        if (atEnd() || peek() != '=')
            return fail(m_pos, "expected \"=\" after attribute " + quoted(a.name));
        ++m_pos;
        skipSpace();
        if (atEnd() || (peek() != '"' && peek() != '\''))
            return fail(m_pos, "the value of attribute " + quoted(a.name) + " must be in quotes");
        const char quote = peek();
        ++m_pos;
        while (true)
        {
            if (atEnd())
                return fail(pos, "the value of attribute " + quoted(a.name) + " is not closed");
            const char c = peek();
            if (c == quote)
            {
                ++m_pos;
                break;
            }
            if (c == '<')
                return fail(m_pos, "\"<\" is not allowed in the value of attribute " + quoted(a.name) +
                                       "; write \"&lt;\"");
            if (c == '&')
            {
                if (!parseReference(a.value))
                    return false;
                continue;
            }
            a.value += c;
            ++m_pos;
        }

        if (a.name == "_name")
        {
            e.name = std::move(a.value);
            e.namePos = pos;
        }
        else if (a.name == "_data")
        {
            if (a.value != "true" && a.value != "false")
                return fail(pos, "\"_data\" must be \"true\" or \"false\", not " + quoted(a.value));
            e.isData = a.value == "true";
            e.dataPos = pos;
        }
        else
            e.attributes.push_back(std::move(a));
    }
}

bool Parser::parseStartTag(Element& e, bool& empty)
{
    e.pos = m_pos;
    ++m_pos; // '<'
    if (!parseName(e.tag))
        return fail(m_pos, "expected an element name after \"<\"");
    return parseAttributes(e, empty);
}

// Iterative, so that deep nesting costs heap rather than stack; the open elements
// stay put because only the innermost one gains children.
bool Parser::parseElement(Element& top)
{
    bool empty = false;
    if (!parseStartTag(top, empty))
        return false;
    if (empty)
        return checkData(top);
    std::vector<Element*> open{&top};
    while (!open.empty())
    {
        Element& e = *open.back();
        if (atEnd())
            return fail(e.pos, "element <" + std::string(e.tag) + "> is not closed");
        if (peek() != '<')
        {
            while (!atEnd() && peek() != '<')
            {
                if (!isSpace(peek()))
                    return fail(m_pos, "text is not allowed inside <" + std::string(e.tag) +
                                           ">; only elements, comments and whitespace");
                ++m_pos;
            }
            continue;
        }
        if (startsWith("</"))
        {
            const size_t pos = m_pos;
            m_pos += 2;
            std::string_view tag;
            if (!parseName(tag))
                return fail(m_pos, "expected an element name after \"</\"");
            if (tag != e.tag)
                return fail(pos, "end tag </" + std::string(tag) + "> does not match <" + std::string(e.tag) +
                                     "> opened on line " + std::to_string(lineAt(m_text, e.pos)));
            skipSpace();
            if (atEnd() || peek() != '>')
                return fail(m_pos, "expected \">\" to close the end tag </" + std::string(tag) + ">");
            ++m_pos;
            if (!checkData(e))
                return false;
            open.pop_back();
            continue;
        }
        if (startsWith("<!--"))
        {
            if (!parseComment())
                return false;
            continue;
        }
        if (startsWith("<?") || startsWith("<!"))
            return parseMarkupNotSupported();
        if (open.size() > size_t(kMaxDepth))
            return fail(m_pos, "elements nest deeper than " + std::to_string(kMaxDepth) + " levels");
        Element& child = e.children.emplace_back();
        if (!parseStartTag(child, empty))
            return false;
        if (empty)
        {
            if (!checkData(child))
                return false;
        }
        else
            open.push_back(&child);
    }
    return true;
}

// A data element is only a wrapper: its one element child is what it stores.
bool Parser::checkData(const Element& e)
{
    if (!e.isData)
        return true;
    const std::string tag = std::string("<").append(e.tag).append(">");
    if (!e.attributes.empty())
        return fail(e.attributes.front().pos,
                    "the data element " + tag +
                        " takes no attributes besides \"_name\" and \"_data\"; found " +
                        quoted(e.attributes.front().name));
    if (e.children.size() != 1)
        return fail(e.pos, "the data element " + tag + " must hold exactly one element, not " +
                               std::to_string(e.children.size()));
    const Element& inner = e.children.front();
    if (inner.isData)
        return fail(inner.dataPos,
                    "the element inside the data element " + tag + " cannot be a data element");
    return true;
}

/// \name Encoder
/// Writes the token stream while collecting the strings, then puts the string block
/// in front of it. Strings are numbered in the order they are first met.

class Encoder
{
public:
    [[nodiscard]] bool encodeDocument(const Element& top, std::vector<uint8_t>& out);
    [[nodiscard]] const Failure& failure() const { return m_failure; }

private:
    bool fail(size_t pos, std::string message)
    {
        m_failure = {pos, std::move(message)};
        return false;
    }

    static void put16(std::vector<uint8_t>& out, uint16_t v)
    {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
    static void put32(std::vector<uint8_t>& out, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    }

    [[gnu::noinline]] bool putString(std::string_view s, size_t pos);
    [[gnu::noinline]] bool checkCounts(const Element& e);
    [[gnu::noinline]] bool failTooLarge(const Element& e)
    {
        return fail(e.pos, "the data element <" + std::string(e.tag) + "> is larger than 4 GiB");
    }
    bool encodeElement(const Element& e);

    std::vector<uint8_t> m_tokens;
    std::deque<std::string> m_strings; // a deque keeps the map's views valid
    std::unordered_map<std::string_view, uint16_t> m_index;
    Failure m_failure;
};

bool Encoder::putString(std::string_view s, size_t pos)
{
    auto found = m_index.find(s);
    if (found == m_index.end())
    {
        if (m_strings.size() == kMaxStrings)
            return fail(pos, "the document needs more than " + std::to_string(kMaxStrings) +
                                 " distinct strings; string indices are 16-bit");
        m_strings.emplace_back(s);
        found = m_index.emplace(m_strings.back(), uint16_t(m_strings.size() - 1)).first;
    }
    put16(m_tokens, found->second);
    return true;
}

bool Encoder::checkCounts(const Element& e)
{
    const std::string tag = std::string("<").append(e.tag).append(">");
    if (e.attributes.size() > kMaxCount)
        return fail(e.pos, "element " + tag + " has " + std::to_string(e.attributes.size()) +
                               " attributes; at most " + std::to_string(kMaxCount) + " fit");
    if (e.children.size() > kMaxCount)
        return fail(e.pos, "element " + tag + " has " + std::to_string(e.children.size()) +
                               " children; at most " + std::to_string(kMaxCount) + " fit");
    return true;
}

// Recursive: keep the frame small (messages are built elsewhere), it is paid per level.
bool Encoder::encodeElement(const Element& e)
{
    if (!checkCounts(e))
        return false;
    m_tokens.push_back(0);
    put16(m_tokens, uint16_t(e.attributes.size()));
    for (const Attribute& a : e.attributes)
        if (!putString(a.name, a.pos) || !putString(a.value, a.pos))
            return false;
    put16(m_tokens, uint16_t(e.children.size()));
    for (const Element& child : e.children)
    {
        if (!putString(child.tag, child.pos) || !putString(child.name, child.pos))
            return false;
        if (!child.isData)
        {
            if (!encodeElement(child))
                return false;
            continue;
        }
        const Element& inner = child.children.front();
        m_tokens.push_back(1);
        if (!putString(inner.tag, inner.pos))
            return false;
        const size_t lengthAt = m_tokens.size();
        put32(m_tokens, 0); // L, filled in below
        put32(m_tokens, 0); // start word
        if (!encodeElement(inner))
            return false;
        const size_t length = m_tokens.size() - lengthAt - 4;
        if (length > std::numeric_limits<uint32_t>::max())
            return failTooLarge(child);
        for (int i = 0; i < 4; ++i)
            m_tokens[lengthAt + size_t(i)] = uint8_t(length >> (8 * i));
    }
    return true;
}

bool Encoder::encodeDocument(const Element& top, std::vector<uint8_t>& out)
{
    put32(m_tokens, 0); // start word
    if (!encodeElement(top))
        return false;

    const size_t n = m_strings.size();
    size_t blockSize = 4 * n;
    for (const std::string& s : m_strings)
        blockSize += s.size() + 1;
    if (blockSize > std::numeric_limits<uint32_t>::max())
        return fail(top.pos, "the strings of the document take more than 4 GiB");

    out.clear();
    out.reserve(8 + blockSize + m_tokens.size());
    put32(out, uint32_t(n));
    put32(out, uint32_t(blockSize));
    size_t offset = 4 * n;
    for (const std::string& s : m_strings)
    {
        put32(out, uint32_t(offset));
        offset += s.size() + 1;
    }
    for (const std::string& s : m_strings)
    {
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(0);
    }
    out.insert(out.end(), m_tokens.begin(), m_tokens.end());
    return true;
}

} // namespace

namespace
{

void toNode(const Element& e, std::string_view text, CXMLNode& node)
{
    node.tag = std::string(e.tag);
    node.name = e.name;
    node.isData = e.isData;
    node.line = lineAt(text, e.pos);
    node.attributes.reserve(e.attributes.size());
    for (const Attribute& a : e.attributes)
        node.attributes.push_back({std::string(a.name), a.value, lineAt(text, a.pos)});
    node.children.resize(e.children.size());
    for (size_t i = 0; i < e.children.size(); ++i)
        toNode(e.children[i], text, node.children[i]);
}

} // namespace

CXMLParseResult parseXML(std::string_view text, std::string_view fileName)
{
    CXMLParseResult result;
    Element top;
    Parser parser(text);
    if (parser.parseDocument(top))
    {
        toNode(top, text, result.top);
        result.ok = true;
        return result;
    }
    result.line = lineAt(text, parser.failure().pos);
    result.message = parser.failure().message;
    result.error = std::string(fileName) + ":" + std::to_string(result.line) + ": error: " + result.message;
    return result;
}

CXMLCompileResult compileXML(std::string_view text, std::string_view fileName)
{
    CXMLCompileResult result;
    Element top;
    Parser parser(text);
    Encoder encoder;
    const Failure* failure = nullptr;
    if (!parser.parseDocument(top))
        failure = &parser.failure();
    else if (!encoder.encodeDocument(top, result.bytes))
        failure = &encoder.failure();
    if (failure == nullptr)
    {
        result.ok = true;
        return result;
    }
    result.bytes.clear();
    result.line = lineAt(text, failure->pos);
    result.message = failure->message;
    result.error = std::string(fileName) + ":" + std::to_string(result.line) + ": error: " + result.message;
    return result;
}

bool compileXMLFile(const std::string& inputPath, const std::string& outputPath, std::string& error)
{
    std::ifstream in(inputPath, std::ios::binary);
    if (!in)
    {
        error = inputPath + ": error: cannot open the file";
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
    {
        error = inputPath + ": error: cannot read the file";
        return false;
    }
    const CXMLCompileResult result = compileXML(text, inputPath);
    if (!result.ok)
    {
        error = result.error;
        return false;
    }

    const std::string temporary = outputPath + ".tmp" + std::to_string(long(getpid()));
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr)
    {
        error = outputPath + ": error: cannot create " + temporary;
        return false;
    }
    const bool written =
        std::fwrite(result.bytes.data(), 1, result.bytes.size(), file) == result.bytes.size();
    // fclose flushes, so its result is part of whether the bytes reached the file.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), outputPath.c_str()) != 0)
    {
        std::remove(temporary.c_str());
        error = outputPath + ": error: cannot write the file";
        return false;
    }
    return true;
}

} // namespace zun
