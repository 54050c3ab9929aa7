// A reader of binary-XML documents written for the tests, apart from the compiler:
// it walks the layout field by field with bounds checks and renders the tree as text
// so that tests can compare whole documents at a glance.
//
// Rendering: an element is {name="value" ...}[child child ...]; a child is its tag,
// its quoted name and its element, e.g. ui:knob"gain"{value="0.5"}[]; a data element
// is @ followed by its tag and the element its bytes hold, e.g. @ui:knob{}[].
#pragma once

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace zun::test
{

struct CDecodedDocument
{
    bool ok = false;
    std::string problem;               // why the bytes are not a valid document
    std::vector<std::string> strings;  // the string table in index order
    std::vector<uint32_t> dataLengths; // L of each data element, in stream order
    std::string tree;                  // the top element, rendered
};

class CBinaryXMLDecoder
{
public:
    static CDecodedDocument decode(const std::vector<uint8_t>& bytes)
    {
        CBinaryXMLDecoder d(bytes);
        d.run();
        return d.m_doc;
    }

private:
    explicit CBinaryXMLDecoder(const std::vector<uint8_t>& bytes)
        : m_bytes(bytes)
    {
    }

    bool fail(std::string problem)
    {
        if (m_doc.problem.empty())
            m_doc.problem = std::move(problem);
        return false;
    }

    bool read(size_t end, size_t count, uint64_t& value)
    {
        if (end - m_pos < count)
            return fail("field at " + std::to_string(m_pos) + " runs past its end");
        value = 0;
        for (size_t i = 0; i < count; ++i)
            value |= uint64_t(m_bytes[m_pos + i]) << (8 * i);
        m_pos += count;
        return true;
    }

    bool string(size_t end, std::string& out)
    {
        uint64_t index;
        if (!read(end, 2, index))
            return false;
        if (index >= m_doc.strings.size())
            return fail("string index " + std::to_string(index) + " out of range");
        m_used.insert(size_t(index));
        out = m_doc.strings[size_t(index)];
        return true;
    }

    void run()
    {
        uint64_t n, t;
        if (!read(m_bytes.size(), 4, n) || !read(m_bytes.size(), 4, t))
            return;
        const size_t block = m_pos;
        if (t > m_bytes.size() - block || n * 4 > t)
        {
            fail("string block does not fit");
            return;
        }
        const size_t blockEnd = block + size_t(t);
        // The strings lie back to back in index order, right after the offsets.
        size_t expected = size_t(n) * 4;
        std::set<std::string> distinct;
        for (uint64_t i = 0; i < n; ++i)
        {
            uint64_t offset;
            if (!read(blockEnd, 4, offset))
                return;
            if (offset != expected)
            {
                fail("string " + std::to_string(i) + " is not where the previous one ends");
                return;
            }
            const uint8_t* start = m_bytes.data() + block + offset;
            const void* nul = std::memchr(start, 0, t - offset);
            if (nul == nullptr)
            {
                fail("string " + std::to_string(i) + " has no NUL in the block");
                return;
            }
            m_doc.strings.emplace_back(reinterpret_cast<const char*>(start));
            expected = size_t(offset) + m_doc.strings.back().size() + 1;
            if (!distinct.insert(m_doc.strings.back()).second)
            {
                fail("string \"" + m_doc.strings.back() + "\" is stored twice");
                return;
            }
        }
        if (expected != t)
        {
            fail("T is not the size of the offsets and the strings");
            return;
        }
        m_pos = blockEnd;
        uint64_t startWord;
        if (!read(m_bytes.size(), 4, startWord))
            return;
        if (startWord != 0)
        {
            fail("the document's start word is not 0");
            return;
        }
        std::string tree;
        if (!element(m_bytes.size(), tree))
            return;
        if (m_pos != m_bytes.size())
        {
            fail("bytes after the top element");
            return;
        }
        if (m_used.size() != m_doc.strings.size())
        {
            fail("the table holds strings that nothing uses");
            return;
        }
        m_doc.tree = tree;
        m_doc.ok = true;
    }

    bool element(size_t end, std::string& out)
    {
        uint64_t kind;
        if (!read(end, 1, kind))
            return false;
        if (kind != 0)
        {
            std::string tag;
            uint64_t length, startWord;
            if (!string(end, tag) || !read(end, 4, length))
                return false;
            if (length > end - m_pos)
                return fail("data element runs past its end");
            m_doc.dataLengths.push_back(uint32_t(length));
            const size_t dataEnd = m_pos + size_t(length);
            if (!read(dataEnd, 4, startWord))
                return false;
            if (startWord != 0)
                return fail("a data element's start word is not 0");
            out += "@" + tag;
            if (!element(dataEnd, out))
                return false;
            if (m_pos != dataEnd)
                return fail("a data element holds bytes after its element");
            return true;
        }
        uint64_t a, c;
        if (!read(end, 2, a))
            return false;
        out += "{";
        for (uint64_t i = 0; i < a; ++i)
        {
            std::string name, value;
            if (!string(end, name) || !string(end, value))
                return false;
            out += (i ? " " : "") + name + "=\"" + value + "\"";
        }
        out += "}[";
        if (!read(end, 2, c))
            return false;
        for (uint64_t i = 0; i < c; ++i)
        {
            std::string tag, name;
            if (!string(end, tag) || !string(end, name))
                return false;
            out += (i ? " " : "") + tag + "\"" + name + "\"";
            if (!element(end, out))
                return false;
        }
        out += "]";
        return true;
    }

    const std::vector<uint8_t>& m_bytes;
    size_t m_pos = 0;
    std::set<size_t> m_used;
    CDecodedDocument m_doc;
};

} // namespace zun::test
