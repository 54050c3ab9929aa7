// Readable XML through the build tool and back through the document reader.
#include "ObjectFixture.h"

#include "XMLCompiler.h"

#include <string>
#include <vector>

using namespace zun;
using zuntest::CProbe;
using zuntest::str;

namespace
{

class XmlRoundTripTest : public zuntest::ObjectTreeFixture
{
protected:
    // Compiles the text and loads the result into the given object. The bytes go into the fixture
    // member first, since loadXMLMemory gets only a pointer and a length and the memory must
    // outlive this call. A failed compile is recorded, but the load still runs on whatever bytes
    // came back.
    CError* loadText(CObject* into, const char* text)
    {
        const CXMLCompileResult result = compileXML(text, "test.xml");
        EXPECT_TRUE(result.ok) << result.error;
        bytes = result.bytes;
        return into->loadXMLMemory(bytes.data(), uint32_t(bytes.size()), true, true);
    }

    // name(attr=value,...)[children] in tree order, attributes in name order.
    static std::string dump(CObject* o)
    {
        std::string out = str(o->getName()) + "(";
        for (auto& a : o->attributes())
            if (!(a.key == "full-name"))
                out += str(a.key) + "=" + str(a.value.getString()) + ",";
        out += ")";
        if (o->childCount() > 0)
        {
            out += "[";
            for (int i = 0; i < o->childCount(); ++i)
                out += dump(o->child(i)) + (i + 1 < o->childCount() ? " " : "");
            out += "]";
        }
        return out;
    }

    // Each loadText call overwrites this, so do not rely on bytes handed over by an earlier call.
    std::vector<uint8_t> bytes;
};

TEST_F(XmlRoundTripTest, TreeAttributesAndOrderSurvive)
{
    CObject* box = add(root, "core:object", "box");
    expectOk(loadText(box, R"(<doc a="1">
      <test:probe _name="p" x="&lt;1&gt;" y="false" z="" w="Grüße">
        <core:object _name="k"/>
        <core:object _name="k"/>
      </test:probe>
      <template _name="t" _data="true"><core:object v="2"><core:object _name="inner"/></core:object></template>
    </doc>)"));
    // x comes back unescaped, while y="false" and the empty z do not appear among the attributes.
    // The second k is named k#1, and the template t shows no children.
    EXPECT_EQ(dump(box), "box(a=1,)[p(w=Grüße,x=<1>,)[k() k#1()] t()]");
    EXPECT_EQ(CProbe::journal, (std::vector<std::string>{"set x=<1>"}));
    CObject* made = nullptr;
    expectOk(box->createChild(made, "t", "made", true, nullptr));
    // The element inside the template supplies the attribute v=2 and the child inner.
    EXPECT_EQ(dump(made), "made(v=2,)[inner()]");
}

} // namespace
