// Writes the catalogue of the string-named joints of Sources/ (docs/catalogue.md):
// the messages of the UI-audio interface, the events of the object tree, the
// objects' attributes and the events' arguments, each with the classes that
// send, read or handle it. The names are literals at the calls of a fixed set of
// helpers (the table below); a call whose name is not a literal is listed at the
// end, so what the scan cannot see is written down too.
//
//   JointCatalogue ROOT OUT            writes the catalogue of ROOT/Sources to OUT
//   JointCatalogue --check ROOT OUT    the same, then fails when ROOT/docs/catalogue.md differs
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// Only kString tokens can supply a joint's name. kOther covers numbers, character literals and raw
// strings, whose contents must not be taken for brackets or names.
enum class Tok
{
    kIdent,
    kString,
    kPunct,
    kOther
};

// No source position is kept, so later steps can report a file and a function but not a line.
struct Token
{
    Tok kind;
    std::string text; // a string literal's contents, escapes kept as written
};

// The plain range tests are false for bytes above 127 whether char is signed or not, so UTF-8 text
// outside literals falls through to single punctuation tokens.
bool isIdentStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Digits count here but not at the start, which lets tokenize tell a name from a number by its
// first character.
bool isIdentChar(char c)
{
    return isIdentStart(c) || (c >= '0' && c <= '9');
}

// Comments and preprocessor lines go; adjacent string literals are joined.
std::vector<Token> tokenize(const std::string& s)
{
    // Each turn of the loop looks at one character and consumes a whole blank, comment, literal,
    // word or symbol. The order of the tests matters: the raw string test must come before the
    // identifier test, which would otherwise take the R as a prefix and read the quotes as a plain
    // literal.
    std::vector<Token> out;
    size_t i = 0;
    const size_t n = s.size();
    bool lineStart = true;
    while (i < n)
    {
        const char c = s[i];
        if (c == '\n')
        {
            lineStart = true;
            ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r')
        {
            ++i;
            continue;
        }
        // A '#' opens a directive only as the first mark on a line. Just the directive lines are
        // dropped, so the code in both branches of an #if stays in the token list.
        if (lineStart && c == '#')
        {
            // To the end of the line, continuations included.
            while (i < n && s[i] != '\n')
                i += s[i] == '\\' && i + 1 < n ? 2 : 1;
            continue;
        }
        lineStart = false;
        if (c == '/' && i + 1 < n && s[i + 1] == '/')
        {
            while (i < n && s[i] != '\n')
                ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '*')
        {
            const size_t end = s.find("*/", i + 2);
            // An unclosed comment runs to the end of the text.
            i = end == std::string::npos ? n : end + 2;
            continue;
        }
        if (c == 'R' && i + 1 < n && s[i + 1] == '"')
        {
            const size_t open = s.find('(', i + 2);
            if (open != std::string::npos)
            {
                // The closing mark includes the delimiter: R"x(a)b)x" ends at )x" and not at the
                // first ')', which gives the contents a)b.
                const std::string close = ")" + s.substr(i + 2, open - i - 2) + "\"";
                const size_t end = s.find(close, open + 1);
                const size_t stop = end == std::string::npos ? n : end;
                out.push_back({Tok::kOther, s.substr(open + 1, stop - open - 1)});
                i = end == std::string::npos ? n : end + close.size();
                continue;
            }
        }
        if (isIdentStart(c))
        {
            size_t j = i;
            while (j < n && isIdentChar(s[j]))
                ++j;
            // A prefixed literal (u8"", L'') is a literal; the prefix is dropped.
            if (j < n && (s[j] == '"' || s[j] == '\'') && j - i <= 2)
            {
                // i now stands on the quote, so the next turn reads the literal as if it had no
                // prefix. The limit of two characters covers L, u, U and u8.
                i = j;
                continue;
            }
            out.push_back({Tok::kIdent, s.substr(i, j - i)});
            i = j;
            continue;
        }
        if (c == '"' || c == '\'')
        {
            size_t j = i + 1;
            // A backslash steps over the next character, so an escaped quote does not end the
            // literal. That step can pass the end of the text, hence the min below.
            while (j < n && s[j] != c && s[j] != '\n')
                j += s[j] == '\\' ? 2 : 1;
            std::string text = s.substr(i + 1, std::min(j, n) - i - 1);
            i = j + 1;
            if (c == '\'')
            {
                out.push_back({Tok::kOther, text});
                continue;
            }
            // Comments and line breaks leave no token, so literals parted by them still meet here
            // and become one name, as the compiler would join them.
            if (!out.empty() && out.back().kind == Tok::kString)
                out.back().text += text;
            else
                out.push_back({Tok::kString, text});
            continue;
        }
        if (c >= '0' && c <= '9')
        {
            size_t j = i;
            // The quote is accepted for digit separators: 1'000 is one token and does not open a
            // character literal.
            while (j < n && (isIdentChar(s[j]) || s[j] == '.' || s[j] == '\''))
                ++j;
            out.push_back({Tok::kOther, s.substr(i, j - i)});
            i = j;
            continue;
        }
        // "::" has to be one token so that a lone ':' can mark a base list or an initialiser list
        // in scanFile. "->" has to be one so that its '>' does not close an angle bracket there.
        if ((c == ':' || c == '-') && i + 1 < n && (s[i + 1] == ':' || (c == '-' && s[i + 1] == '>')))
        {
            out.push_back({Tok::kPunct, s.substr(i, 2)});
            i += 2;
            continue;
        }
        out.push_back({Tok::kPunct, std::string(1, c)});
        ++i;
    }
    return out;
}

// What a name is and what the call does with it.
enum class Kind
{
    // The values index Catalogue::names, whose size of 4 has to follow a change here.
    kMessage,
    kEvent,
    kAttribute,
    kArgument
};

// The values index Use::byRole; kRoleCount gives its size and has to stay last.
enum class Role
{
    kSends,   // message written / event sent to its listeners
    kRuns,    // event run on an object at once, or posted to one of its handlers
    kListens, // subscribes a handler to an event of another object
    kHandles, // handler table entry (messages: the receiving class)
    kReads,   // attribute or argument read
    kWrites,  // attribute or argument written
    kSetter,  // attribute setter of the class (the documents' attributes land here)
    kRoleCount
};

// One row says which argument, counted from 0, of a named call holds a joint's name. A call may
// have several rows: listenObject has the event in argument 1 and the handler in argument 2.
struct Helper
{
    const char* name;
    int argument; // the argument that holds the name
    Kind kind;
    Role role;
};

// The helpers through which the code names its joints. addEvent and
// addEventWithArgs of a message receiving class handle messages (decided below).
constexpr Helper kHelpers[] = {
    {"CMessageFieldWriter", 0, Kind::kMessage, Role::kSends},
    {"sendEmpty", 0, Kind::kMessage, Role::kSends},
    {"sendClientIdRequest", 0, Kind::kMessage, Role::kSends},
    // The editor side's client hands a count message on as an event of its own name.
    {"readCounts", 0, Kind::kEvent, Role::kSends},
    {"addEvent", 0, Kind::kEvent, Role::kHandles},
    {"addEventWithArgs", 0, Kind::kEvent, Role::kHandles},
    {"sendEvent", 0, Kind::kEvent, Role::kSends},
    {"dispatchEvent", 2, Kind::kEvent, Role::kSends},
    {"runEvent", 0, Kind::kEvent, Role::kRuns},
    {"postEvent", 1, Kind::kEvent, Role::kRuns},
    {"listenObject", 1, Kind::kEvent, Role::kListens},
    {"listenObject", 2, Kind::kEvent, Role::kHandles},
    {"unlistenObject", 1, Kind::kEvent, Role::kListens},
    {"addAttr", 0, Kind::kAttribute, Role::kSetter},
    {"addFieldAttr", 1, Kind::kAttribute, Role::kSetter},
    {"addFieldAttrHook", 1, Kind::kAttribute, Role::kSetter},
    {"addGuardedFieldAttr", 1, Kind::kAttribute, Role::kSetter},
    {"addHookAttr", 1, Kind::kAttribute, Role::kSetter},
    {"addForwardAttr", 1, Kind::kAttribute, Role::kSetter},
    {"getAttrBool", 0, Kind::kAttribute, Role::kReads},
    {"getAttrInt", 0, Kind::kAttribute, Role::kReads},
    {"getAttrDouble", 0, Kind::kAttribute, Role::kReads},
    {"getAttrString", 0, Kind::kAttribute, Role::kReads},
    {"getAttrPtr", 0, Kind::kAttribute, Role::kReads},
    {"findAttribute", 0, Kind::kAttribute, Role::kReads},
    {"findObjectByAttr", 1, Kind::kAttribute, Role::kReads},
    {"resolveAttrRef", 1, Kind::kAttribute, Role::kReads},
    {"bindAttrRef", 0, Kind::kAttribute, Role::kReads},
    {"setAttr", 0, Kind::kAttribute, Role::kWrites},
    {"setAttrValue", 0, Kind::kAttribute, Role::kWrites},
    {"setAttrInt", 0, Kind::kAttribute, Role::kWrites},
    {"setAttrDouble", 0, Kind::kAttribute, Role::kWrites},
    {"setAttrPtr", 0, Kind::kAttribute, Role::kWrites},
    {"argBool", 1, Kind::kArgument, Role::kReads},
    {"argInt", 1, Kind::kArgument, Role::kReads},
    {"argDouble", 1, Kind::kArgument, Role::kReads},
    {"argText", 1, Kind::kArgument, Role::kReads},
    {"findAttr", 1, Kind::kArgument, Role::kReads}, // of an object's own map: an attribute
};

// The words a map's name carries when its entries are an object's attributes (a
// scheme applied to a new object); other maps subscripted with a literal are an
// event's arguments, except these, which hold neither.
bool isAttributeMap(const std::string& name)
{
    // Folding the case lets one search word match both attrs and newAttrs. Any name that contains
    // "attr" or "scheme" passes.
    std::string lower;
    for (char c : name)
        lower += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower.find("scheme") != std::string::npos || lower.find("attr") != std::string::npos;
}

// These are compared with the whole identifier before the '[', case included.
const std::set<std::string> kOtherMaps = {"filters", "m_genNameIndex"};

// The classes that use one name, a set per role. Sets drop repeats and keep the table cells in a
// fixed order.
struct Use
{
    std::set<std::string> byRole[int(Role::kRoleCount)];
};

// A call whose name could not be read from the source. Since the order covers the three fields,
// the same call written twice in one function gives one row.
struct Unseen
{
    std::string file, context, call;
    bool operator<(const Unseen& o) const
    {
        return std::tie(file, context, call) < std::tie(o.file, o.context, o.call);
    }
};

// What the passes share. collectConstants fills constants and ambiguous over all files first;
// scanFile then fills names, unseen, bases and handlers; render finally moves the handlers into
// names. main fills documentWords before the scan.
struct Catalogue
{
    // Named text constants (kName = "text"), which a call may use for the name;
    // a name given two texts is left out.
    std::map<std::string, std::string> constants;
    // constants keeps the first text it was given, so a lookup there has to ask this set first.
    std::set<std::string> ambiguous;
    // Indexed by Kind: messages, events, attributes, arguments.
    std::map<std::string, Use> names[4];
    std::set<Unseen> unseen;
    // Every word of the readable documents (Resources/*.xml): attribute names and
    // the words of their values, where a document names an event or a handler.
    std::set<std::string> documentWords;
    // class -> its bases, for the message receivers.
    std::map<std::string, std::set<std::string>> bases;
    // handler name -> classes, before they are sorted into messages and events.
    std::map<std::string, std::set<std::string>> handlers;
};

// One entry for each open brace, kept by scanFile as a stack. A free function carries the file's
// stem as cls, and member is what tells it from a method of a class with that name.
struct Scope
{
    enum Type
    {
        kNamespace,
        kClass,
        kFunction,
        kOther
    } type;
    std::string cls, fn;
    bool member = false; // a function of a class (cls), not a free one
    // A member's braced initialiser in a constructor's list: the body follows.
    bool initialiser = false;
};

// Words that may stand right before a '(' without being the name of a function.
const std::set<std::string> kNotNames = {"if",    "for",      "while",   "switch",   "return",       "sizeof",
                                         "catch", "decltype", "alignof", "noexcept", "static_assert"};

// 1 for an opening bracket, -1 for a closing one, else 0.
int bracketStep(const Token& token)
{
    // The kind is tested first so that a string or character literal holding a bracket does not
    // count. Angle brackets are left to the caller, since '<' may be a comparison.
    if (token.kind != Tok::kPunct)
        return 0;
    const std::string& x = token.text;
    if (x == "(" || x == "[" || x == "{")
        return 1;
    return x == ")" || x == "]" || x == "}" ? -1 : 0;
}

// The argument list of the call whose '(' is at open: [begin, end) per argument.
std::vector<std::pair<size_t, size_t>> splitArguments(const std::vector<Token>& t, size_t open, size_t& close)
{
    std::vector<std::pair<size_t, size_t>> args;
    // The call's own '(' raises the depth to 1, so only commas at depth 1 separate its arguments.
    // In f(a, g(b, c)) the comma after b is at depth 2, which leaves two arguments: a and g(b, c).
    int depth = 0;
    size_t start = open + 1;
    for (size_t i = open; i < t.size(); ++i)
    {
        const int step = bracketStep(t[i]);
        depth += step;
        if (step < 0 && depth == 0)
        {
            // With nothing between the brackets i equals start, so f() has no arguments rather
            // than an empty one.
            if (i > start)
                args.emplace_back(start, i);
            close = i;
            return args;
        }
        if (step == 0 && t[i].kind == Tok::kPunct && t[i].text == "," && depth == 1)
        {
            args.emplace_back(start, i);
            start = i + 1;
        }
    }
    // Without a closing bracket the arguments ended by a comma so far are returned and close is
    // past the last token.
    close = t.size();
    return args;
}

// A 'k' followed by a capital: kName passes, while key and k do not.
bool isConstantName(const std::string& name)
{
    return name.size() >= 2 && name[0] == 'k' && name[1] >= 'A' && name[1] <= 'Z';
}

// kName = "text", kName[] = "text", kName("text"), kName{"text"}.
void collectConstants(const std::vector<Token>& t, Catalogue& cat)
{
    for (size_t i = 0; i + 2 < t.size(); ++i)
    {
        if (t[i].kind != Tok::kIdent || !isConstantName(t[i].text))
            continue;
        size_t k = i + 1;
        // Steps over the empty brackets of an array, so that k stands on the '=', '(' or '{' in
        // each form.
        if (t[k].text == "[" && k + 1 < t.size() && t[k + 1].text == "]")
            k += 2;
        if (k + 2 >= t.size())
            continue;
        // The literal has to be the whole value: kName = "a" + x fails at the '+'. A comparison
        // fails too, because == arrives as two '=' tokens and no string follows the first.
        const bool assigned = t[k].text == "=" && t[k + 1].kind == Tok::kString &&
                              (t[k + 2].text == ";" || t[k + 2].text == ",");
        const bool constructed = (t[k].text == "(" || t[k].text == "{") && t[k + 1].kind == Tok::kString &&
                                 (t[k + 2].text == ")" || t[k + 2].text == "}");
        if (!assigned && !constructed)
            continue;
        // emplace leaves an existing entry alone and returns it. The same text seen again, as in
        // two files with equal constants, is fine; a different one makes the name ambiguous.
        const auto [at, added] = cat.constants.emplace(t[i].text, t[k + 1].text);
        if (!added && at->second != t[k + 1].text)
            cat.ambiguous.insert(t[i].text);
    }
}

// The literals an argument names: those outside any call but CString(...), so
// that `CString(down ? "a" : "b")` gives both and `find("x")->name()` none; a
// named text constant counts as its text.
std::vector<std::string> literalsOf(const std::vector<Token>& t, size_t begin, size_t end,
                                    const Catalogue& cat)
{
    std::vector<std::string> out;
    // A literal counts while every open bracket is plain. In CString(down ? "a" : "b") the stack
    // holds one true and both texts are taken; in find("x")->name() the bracket after find pushes
    // false and x is passed over.
    std::vector<bool> plain; // per open paren: opened by CString (or grouping)
    for (size_t i = begin; i < end; ++i)
    {
        if (t[i].kind == Tok::kPunct && (t[i].text == "(" || t[i].text == "["))
        {
            // A '(' after an identifier other than CString is a call, and any other '(' is
            // grouping. A '[' is never plain, so a key inside a subscript is not taken for the
            // argument's name.
            const bool call = i > begin && t[i - 1].kind == Tok::kIdent && t[i - 1].text != "CString";
            plain.push_back(!call && t[i].text == "(");
        }
        else if (t[i].kind == Tok::kPunct && (t[i].text == ")" || t[i].text == "]"))
        {
            // The range may hold a closing bracket without its partner, hence the test.
            if (!plain.empty())
                plain.pop_back();
        }
        else if (std::all_of(plain.begin(), plain.end(), [](bool p) { return p; }))
        {
            if (t[i].kind == Tok::kString)
                out.push_back(t[i].text);
            else if (t[i].kind == Tok::kIdent && isConstantName(t[i].text) &&
                     !cat.ambiguous.count(t[i].text) && (i + 1 >= end || t[i + 1].text != "("))
                if (const auto found = cat.constants.find(t[i].text); found != cat.constants.end())
                    out.push_back(found->second);
        }
    }
    return out;
}

// Joins tokens back into source text for the list of unseen calls. A space goes in only where an
// identifier follows a letter, digit or underscore, so "new Foo" stays two words while "a , b"
// becomes "a,b".
std::string textOf(const std::vector<Token>& t, size_t begin, size_t end)
{
    std::string s;
    for (size_t i = begin; i < end; ++i)
    {
        if (!s.empty() && t[i].kind == Tok::kIdent && isIdentChar(s.back()))
            s += ' ';
        // The tokenizer removed the quotes, so they are put back around literals.
        s += t[i].kind == Tok::kString ? "\"" + t[i].text + "\"" : t[i].text;
    }
    return s;
}

std::vector<Token> readTokens(const fs::path& path)
{
    // Binary mode leaves any '\r' at the line ends; tokenize skips it as a blank.
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return tokenize(buffer.str());
}

// Walks one file's tokens once with a stack of open braces. At each '{' the tokens since the last
// statement end decide whether a namespace, class, function or other block opens; inside
// functions, subscripts and helper calls are matched and recorded under the enclosing class. The
// constants of all files have to be collected before the first call, since an argument here may
// name one from another file.
void scanFile(const fs::path& path, const std::vector<Token>& t, const std::string& relative, Catalogue& cat)
{
    const std::string stem = path.stem().string();

    std::vector<Scope> scopes;
    size_t statement = 0; // first token since the last ';', '{' or '}'
    // An extra result of context, valid for the position at which that was last called.
    bool isMember = false;
    // Finds the innermost function or class and passes over plain blocks and namespaces, so a call
    // inside nested ifs is still credited to its method. Outside both, the file's stem stands in
    // for the class.
    const auto context = [&](std::string& cls, std::string& fn)
    {
        cls.clear();
        fn.clear();
        isMember = false;
        for (auto s = scopes.rbegin(); s != scopes.rend(); ++s)
            if (s->type == Scope::kFunction || s->type == Scope::kClass)
            {
                cls = s->cls;
                fn = s->fn;
                isMember = s->type == Scope::kClass || s->member;
                break;
            }
        if (cls.empty())
            cls = stem;
    };
    // Looks at the whole stack, not just its top, because a call usually sits in blocks nested
    // within the function.
    const auto inFunction = [&]
    {
        return std::any_of(scopes.begin(), scopes.end(),
                           [](const Scope& s) { return s.type == Scope::kFunction; });
    };
    // Gives a method defined in its class body the class it belongs to, and an empty name at
    // namespace level.
    const auto enclosingClass = [&]() -> std::string
    {
        for (auto s = scopes.rbegin(); s != scopes.rend(); ++s)
            if (s->type == Scope::kClass)
                return s->cls;
            else if (s->type == Scope::kFunction)
                return std::string();
        return std::string();
    };
    // Handlers are set aside because a message receiver is known by its bases, and those may be
    // declared in a file scanned later. render sorts them once all files are done.
    const auto record = [&](Kind kind, Role role, const std::string& name, const std::string& cls)
    {
        if (kind == Kind::kEvent && role == Role::kHandles)
            cat.handlers[name].insert(cls);
        else
            cat.names[int(kind)][name].byRole[int(role)].insert(cls);
    };

    for (size_t i = 0; i < t.size(); ++i)
    {
        const Token& tok = t[i];
        if (tok.kind == Tok::kPunct && tok.text == "{")
        {
            Scope scope{Scope::kOther, {}, {}};
            const bool atTop = !inFunction();
            // Words that may stand between a parameter list and the body. They are needed because
            // an access label does not end a statement: "public: int f() const {" has a '(' and a
            // ':' and would pass for an initialiser list without them.
            static const std::set<std::string> kBeforeBody = {"const", "noexcept", "override",
                                                              "final", "mutable",  "try"};
            // In Foo::Foo() : a(1), b{2} { the brace after b follows an identifier, and the
            // statement already holds a '(' and a ':'. The body's brace follows a '}' and so fails
            // this test.
            if (atTop && i > statement && t[i - 1].kind == Tok::kIdent && !kBeforeBody.count(t[i - 1].text) &&
                std::any_of(t.begin() + long(statement), t.begin() + long(i),
                            [](const Token& x) { return x.text == "("; }) &&
                std::any_of(t.begin() + long(statement), t.begin() + long(i),
                            [](const Token& x) { return x.text == ":"; }))
            {
                scope.initialiser = true;
                scopes.push_back(scope);
                // statement stays where it is, so the body's brace can still see the constructor's
                // name.
                continue;
            }
            std::string keyword;
            size_t paren = t.size();
            // Looks for the first class-like keyword and the first '('. A keyword counts only
            // before any '(', so void f(struct X* p) remains a function. The first keyword wins,
            // which keeps enum class from being taken for a class.
            for (size_t k = statement; k < i; ++k)
            {
                if (t[k].kind == Tok::kIdent &&
                    (t[k].text == "namespace" || t[k].text == "extern" || t[k].text == "class" ||
                     t[k].text == "struct" || t[k].text == "union" || t[k].text == "enum") &&
                    keyword.empty() && paren == t.size())
                {
                    keyword = t[k].text;
                    if (keyword == "class" || keyword == "struct" || keyword == "union")
                        for (size_t m = k + 1; m < i; ++m)
                            if (t[m].kind == Tok::kIdent && t[m].text != "final" && t[m].text != "alignas")
                            {
                                scope.cls = t[m].text;
                                break;
                            }
                }
                if (t[k].kind == Tok::kPunct && t[k].text == "(" && paren == t.size())
                    paren = k;
                if (t[k].kind == Tok::kPunct && t[k].text == "=" && paren == t.size() && keyword.empty())
                    break; // an initialiser
            }
            // An extern "C" block is treated like a namespace: it is transparent to context and
            // leaves its functions at top level.
            if (keyword == "namespace" || keyword == "extern")
                scope.type = Scope::kNamespace;
            else if (!keyword.empty() && keyword != "enum" && !scope.cls.empty())
            {
                scope.type = Scope::kClass;
                // A class keeps its bases for the message receivers.
                bool inBases = false;
                // Each identifier after the ':' other than these four words is kept, so ns::Base
                // enters both ns and Base. Names are stored without their scope, which is also how
                // derivesFrom looks them up.
                for (size_t k = statement; k < i; ++k)
                {
                    if (t[k].kind == Tok::kPunct && t[k].text == ":")
                        inBases = true;
                    else if (inBases && t[k].kind == Tok::kIdent && t[k].text != "public" &&
                             t[k].text != "protected" && t[k].text != "private" && t[k].text != "virtual")
                        cat.bases[scope.cls].insert(t[k].text);
                }
            }
            else if (atTop && keyword.empty() && paren < i && paren > statement &&
                     t[paren - 1].kind == Tok::kIdent && !kNotNames.count(t[paren - 1].text))
            {
                // This is reached only outside any function, so lambdas, loops and ifs inside a
                // body stay kOther and calls in them belong to the outer function.
                scope.type = Scope::kFunction;
                scope.fn = t[paren - 1].text;
                // In void CFoo::bar( the tokens before the bracket are CFoo, "::" and bar, so the
                // class stands three places back. An unqualified name takes the class whose body
                // surrounds it, if there is one.
                if (paren >= 3 && t[paren - 2].text == "::" && t[paren - 3].kind == Tok::kIdent)
                    scope.cls = t[paren - 3].text;
                else
                    scope.cls = enclosingClass();
                // This has to be set before the stem is filled in; afterwards a free function has
                // a cls too.
                scope.member = !scope.cls.empty();
                if (scope.cls.empty())
                    scope.cls = stem;
            }
            scopes.push_back(scope);
            statement = i + 1;
            continue;
        }
        if (tok.kind == Tok::kPunct && (tok.text == "}" || tok.text == ";"))
        {
            if (tok.text == "}" && !scopes.empty())
            {
                // The closing brace of a member's initialiser does not end the statement either,
                // for the same reason as at its opening.
                const bool initialiser = scopes.back().initialiser;
                scopes.pop_back();
                if (initialiser)
                    continue;
            }
            statement = i + 1;
            continue;
        }
        // Calls and subscripts count only within function bodies; declarations in a class and
        // tables at namespace level are passed over.
        if (!inFunction())
            continue;

        // A map subscripted with a literal: an argument or attribute written.
        if (tok.kind == Tok::kPunct && tok.text == "[" && i > 0 &&
            (t[i - 1].kind == Tok::kIdent || t[i - 1].text == ")"))
        {
            // Both ["x"] and [CString("x")] are accepted, and k ends on the literal in either
            // case.
            size_t k = i + 1;
            if (k < t.size() && t[k].text == "CString" && k + 1 < t.size() && t[k + 1].text == "(")
                k += 2;
            if (k < t.size() && t[k].kind == Tok::kString)
            {
                // For a call such as attributes()["x"] the name stands before the empty brackets.
                // Any other expression, such as (*args)["x"], leaves map empty, which counts as an
                // event's arguments.
                std::string map = t[i - 1].kind == Tok::kIdent ? t[i - 1].text : std::string();
                if (map.empty() && i >= 2 && t[i - 2].text == "(" && i >= 3 && t[i - 3].kind == Tok::kIdent)
                    map = t[i - 3].text; // attributes()["x"]
                std::string cls, fn;
                context(cls, fn);
                if (map == "attrSetters")
                    record(Kind::kAttribute, Role::kSetter, t[k].text, cls);
                else if (!kOtherMaps.count(map))
                    record(isAttributeMap(map) ? Kind::kAttribute : Kind::kArgument, Role::kWrites, t[k].text,
                           cls);
            }
            // Only the '[' itself is finished. The loop goes on through the subscript, so a helper
            // call inside it is still seen.
            continue;
        }

        if (tok.kind != Tok::kIdent)
            continue;
        size_t open = i + 1;
        // Template arguments (addEvent<T, &T::m>) or a variable's name
        // (CMessageFieldWriter out(...)) may stand before the '('. A '<' or '>'
        // inside brackets (a lambda's comparison) is no angle bracket.
        if (open < t.size() && t[open].text == "<")
        {
            // For addEvent<T, &T::m>("x") depth falls back to 0 at the '>', and the step after the
            // loop puts open on the '('. If no matching '>' is found open passes the end, which
            // the size test below catches.
            int depth = 0, nested = 0;
            for (; open < t.size(); ++open)
            {
                nested += bracketStep(t[open]);
                if (nested != 0 || t[open].kind != Tok::kPunct)
                    continue;
                if (t[open].text == "<")
                    ++depth;
                else if (t[open].text == ">" && --depth == 0)
                    break;
            }
            ++open;
        }
        else if (tok.text == "CMessageFieldWriter" && open < t.size() && t[open].kind == Tok::kIdent)
            ++open;
        if (open >= t.size() || t[open].text != "(")
            continue;
        // Settles whether the word is a helper at all before the arguments are split and the scope
        // is looked up.
        bool known = false;
        for (const Helper& h : kHelpers)
            known = known || tok.text == h.name;
        if (!known)
            continue;
        // A declaration, not a call: a type or qualifier stands before the name.
        if (i > 0 && ((t[i - 1].kind == Tok::kIdent && t[i - 1].text != "return" && t[i - 1].text != "else" &&
                       tok.text != "CMessageFieldWriter") ||
                      t[i - 1].text == "::"))
            continue;
        size_t close = 0;
        const auto args = splitArguments(t, open, close);
        std::string cls, fn;
        context(cls, fn);
        // The loop runs on after a match because a helper can have more than one row.
        // listenObject(obj, "changed", "onChanged") records the class as a listener for changed
        // and as a handler of onChanged.
        for (const Helper& h : kHelpers)
        {
            // A call with fewer arguments than the row needs is passed over without an entry.
            if (tok.text != h.name || h.argument >= int(args.size()))
                continue;
            const auto [b, e] = args[size_t(h.argument)];
            Kind kind = h.kind;
            // findAttr serves both kinds, and its first argument decides: findAttr(attributes(),
            // "x") reads an attribute and findAttr(args, "x") an event's argument.
            if (tok.text == "findAttr" &&
                textOf(t, args[0].first, args[0].second).find("attributes") != std::string::npos)
                kind = Kind::kAttribute;
            const std::vector<std::string> names = literalsOf(t, b, e, cat);
            // A helper that passes its parameter on is seen at its own calls.
            bool inHelper = false;
            // fn was set by context above. Inside a function that bears a helper's name an
            // unreadable argument is not listed, but literals found there are still recorded.
            for (const Helper& outer : kHelpers)
                inHelper = inHelper || fn == outer.name;
            // A free function is named alone (its file says where it is).
            const std::string where = cls == stem && !isMember ? fn : fn.empty() ? cls : cls + "::" + fn;
            if (names.empty() && !inHelper)
                cat.unseen.insert({relative, where, std::string(h.name) + "(" + textOf(t, b, e) + ")"});
            // There can be several names, as when a ?: picks between two literals.
            for (const std::string& name : names)
                record(kind, h.role, name, cls);
        }
    }
}

// Searches the bases depth first. Since names are stored without scope, class Base : public
// ns::Base lists Base as its own base; the depth limit ends such a loop with false.
bool derivesFrom(const Catalogue& cat, const std::string& cls, const std::string& base, int depth = 0)
{
    if (cls == base)
        return true;
    const auto found = cat.bases.find(cls);
    if (found == cat.bases.end() || depth > 32)
        return false;
    for (const std::string& b : found->second)
        if (derivesFrom(cat, b, base, depth + 1))
            return true;
    return false;
}

// An empty set gives a dash, so that a table cell is never blank.
std::string joined(const std::set<std::string>& names)
{
    std::string s;
    for (const std::string& n : names)
        s += (s.empty() ? "" : ", ") + n;
    return s.empty() ? "–" : s;
}

// A bare '|' would end the table cell, so a|b is written as a\|b.
std::string escaped(const std::string& text)
{
    std::string s;
    for (char c : text)
        s += c == '|' ? std::string("\\|") : std::string(1, c);
    return s;
}

// Sorts the handlers, then writes the whole catalogue as one string. Rows come from maps and sets,
// so the same input gives the same bytes, and the comparison under --check depends on that.
std::string render(Catalogue& cat)
{
    // A handler of a class that receives messages handles a message; the rest are
    // events of the object tree.
    for (const auto& [name, classes] : cat.handlers)
        for (const std::string& cls : classes)
        {
            // The choice is made per class, so one name handled by a receiver and by another class
            // appears in both tables.
            const bool receiver = derivesFrom(cat, cls, "CMessageReceiver");
            cat.names[int(receiver ? Kind::kMessage : Kind::kEvent)][name].byRole[int(Role::kHandles)].insert(
                cls);
        }

    // The headings below print the sizes of these maps, so the handlers have to be sorted in
    // before this point.
    std::ostringstream out;
    const auto& messages = cat.names[int(Kind::kMessage)];
    const auto& events = cat.names[int(Kind::kEvent)];
    const auto& attributes = cat.names[int(Kind::kAttribute)];
    const auto& arguments = cat.names[int(Kind::kArgument)];
    const auto cell = [](const Use& u, Role r)
    {
        return escaped(joined(u.byRole[int(r)]));
    };
    // The match is on a whole word as main cut it, found in any document and in any place.
    const auto inDocuments = [&](const std::string& name)
    {
        return cat.documentWords.count(name) ? "yes" : "–";
    };

    out << "# The named joints\n\n"
           "Generated by `Tools/JointCatalogue.cpp` from `Sources/` (and, for the last\n"
           "column of the events and attributes, the words of `Resources/*.xml`); do not\n"
           "edit it by hand. After a change of a name, rewrite it with\n"
           "`cmake --build BUILD --target update-catalogue`; the ctest `joint_catalogue`\n"
           "fails while it is stale. The road of one value across these joints is\n"
           "`docs/value-path.md`.\n\n"
           "A name is seen where it is a literal (or `CString(\"...\")`, or either side of a\n"
           "`?:`) at one of these calls; the class is the one whose function makes the call\n"
           "(the file's name outside any class).\n\n"
           "- messages: `CMessageFieldWriter`, `sendEmpty`, `sendClientIdRequest` send;\n"
           "  the handler tables (`addEvent`, `addEventWithArgs`) of a class derived from\n"
           "  `CMessageReceiver` handle;\n"
           "- events: `sendEvent` and `dispatchEvent` send to the listeners (and\n"
           "  `readCounts`, with which the editor's client hands a count message on as an\n"
           "  event of the same name); `runEvent`\n"
           "  and `postEvent` run one object's handler; `listenObject` and\n"
           "  `unlistenObject` (event, then handler) subscribe; the handler tables of\n"
           "  every other class handle;\n"
           "- attributes: `getAttrBool`, `getAttrInt`, `getAttrDouble`, `getAttrString`,\n"
           "  `getAttrPtr`, `findAttribute`, `findObjectByAttr`, `resolveAttrRef`,\n"
           "  `bindAttrRef` and `findAttr` on an object's own attributes read; `setAttr`,\n"
           "  `setAttrValue`, `setAttrInt`, `setAttrDouble`, `setAttrPtr` and a literal\n"
           "  subscript of a scheme or attribute map write; `addAttr`, `addFieldAttr`,\n"
           "  `addFieldAttrHook`, `addGuardedFieldAttr`, `addHookAttr`, `addForwardAttr`\n"
           "  and `attrSetters[...]` are the class's setters, which the documents'\n"
           "  attributes reach;\n"
           "- event arguments: `argBool`, `argInt`, `argDouble`, `argText` and `findAttr`\n"
           "  read; a literal subscript of any other map (`args[\"x\"]`) writes.\n\n";

    // Messages have two role columns because no other role is recorded for them: their helpers all
    // send, and the rest are handler entries.
    out << "## Messages of the UI-audio interface (" << messages.size() << ")\n\n"
        << "| message | sent by | handled by |\n|---|---|---|\n";
    for (const auto& [name, use] : messages)
        out << "| `" << escaped(name) << "` | " << cell(use, Role::kSends) << " | "
            << cell(use, Role::kHandles) << " |\n";

    out << "\n## Events of the object tree (" << events.size() << ")\n\n"
        << "| event | sent by | run or posted by | listened for by | handled by | in the documents |\n"
           "|---|---|---|---|---|---|\n";
    for (const auto& [name, use] : events)
        out << "| `" << escaped(name) << "` | " << cell(use, Role::kSends) << " | " << cell(use, Role::kRuns)
            << " | " << cell(use, Role::kListens) << " | " << cell(use, Role::kHandles) << " | "
            << inDocuments(name) << " |\n";

    out << "\n## Attributes (" << attributes.size() << ")\n\n"
        << "| attribute | read by | written by | setter in | in the documents |\n|---|---|---|---|---|\n";
    for (const auto& [name, use] : attributes)
        out << "| `" << escaped(name) << "` | " << cell(use, Role::kReads) << " | "
            << cell(use, Role::kWrites) << " | " << cell(use, Role::kSetter) << " | " << inDocuments(name)
            << " |\n";

    out << "\n## Event arguments (" << arguments.size() << ")\n\n"
        << "| argument | written by | read by |\n|---|---|---|\n";
    for (const auto& [name, use] : arguments)
        out << "| `" << escaped(name) << "` | " << cell(use, Role::kWrites) << " | "
            << cell(use, Role::kReads) << " |\n";

    out << "\n## What the scan cannot see (" << cat.unseen.size()
        << ")\n\n"
           "Calls of the helpers above whose name is not a literal: a name passed in, built,\n"
           "or read from a document (an event named by an attribute, a message name handed\n"
           "to a sending helper). Names that reach the code only from the documents (an\n"
           "attribute no code reads by a literal, an event a document names for a handler)\n"
           "are not listed at all.\n\n"
           "| file | function | call |\n|---|---|---|\n";
    // The rows follow the order of Unseen: file, then function, then call.
    for (const Unseen& u : cat.unseen)
        out << "| `" << u.file << "` | " << escaped(u.context) << " | `" << escaped(u.call) << "` |\n";
    return out.str();
}

// Exit code 2 means the run could not start. Code 1 is kept for a failed write or a stale
// catalogue.
int usage()
{
    std::fprintf(stderr, "usage: JointCatalogue [--check] ROOT OUT\n");
    return 2;
}

} // namespace

// Runs the passes in the order they depend on each other: list the files, gather the documents'
// words, collect the constants, scan, render, write. With --check the result is then compared with
// the committed catalogue.
int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    // The flag is recognised only in first place; anywhere else it counts as a path, and the test
    // for two arguments fails.
    const bool check = !args.empty() && args[0] == "--check";
    if (check)
        args.erase(args.begin());
    if (args.size() != 2)
        return usage();
    const fs::path root = args[0];
    const fs::path sources = root / "Sources";
    if (!fs::is_directory(sources))
    {
        std::fprintf(stderr, "JointCatalogue: no folder %s\n", sources.c_str());
        return 2;
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(sources))
        if (entry.is_regular_file() &&
            (entry.path().extension() == ".cpp" || entry.path().extension() == ".h"))
            files.push_back(entry.path());
    // Directory iteration has no fixed order, so sorting makes each run visit the files alike.
    std::sort(files.begin(), files.end());
    Catalogue cat;
    const fs::path resources = root / "Resources";
    std::vector<fs::path> documents;
    // The folder is optional: without it the documents columns hold only dashes.
    if (fs::is_directory(resources))
        for (const auto& entry : fs::recursive_directory_iterator(resources))
            if (entry.is_regular_file() && entry.path().extension() == ".xml")
                documents.push_back(entry.path());
    for (const fs::path& document : documents)
    {
        std::ifstream in(document, std::ios::binary);
        std::string word;
        for (char c; in.get(c);)
        {
            // The extra characters keep names like on-click or a.b whole. The price is that a.b is
            // one word, so a name a is not found through it.
            if (isIdentChar(c) || c == '-' || c == '.' || c == ':')
                word += c;
            else if (!word.empty())
                cat.documentWords.insert(std::exchange(word, std::string()));
        }
        // A word that ends with the file has no separator after it to store it.
        if (!word.empty())
            cat.documentWords.insert(word);
    }
    // Holds the tokens of files[i] at index i, so both passes share one read of each file.
    std::vector<std::vector<Token>> tokens;
    // This needs its own loop: a constant may be defined in one file and used in another, and
    // whether it is ambiguous is known only after the last file.
    for (const fs::path& file : files)
        collectConstants(tokens.emplace_back(readTokens(file)), cat);
    // Paths are stored relative to ROOT with forward slashes, so the text does not depend on where
    // the tree lies.
    for (size_t i = 0; i < files.size(); ++i)
        scanFile(files[i], tokens[i], fs::relative(files[i], root).generic_string(), cat);
    const std::string text = render(cat);
    {
        // The end of the block closes the stream, which writes out what is still buffered before
        // the comparison starts.
        std::ofstream out(args[1], std::ios::binary | std::ios::trunc);
        out << text;
        if (!out)
        {
            std::fprintf(stderr, "JointCatalogue: cannot write %s\n", args[1].c_str());
            return 1;
        }
    }
    if (!check)
        return 0;
    std::ifstream committed(root / "docs" / "catalogue.md", std::ios::binary);
    std::stringstream held;
    held << committed.rdbuf();
    // A missing committed file leaves the stream in a failed state and counts as a mismatch.
    // Otherwise the two texts have to agree byte for byte.
    if (committed && held.str() == text)
        return 0;
    std::fprintf(stderr,
                 "%s does not match the names in %s (the generated one is %s).\n"
                 "Rewrite it with: cmake --build BUILD --target update-catalogue\n",
                 (root / "docs" / "catalogue.md").c_str(), sources.c_str(), args[1].c_str());
    return 1;
}
