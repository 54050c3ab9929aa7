// The preset list model and the selectors against a real instance: the preset
// controls' fixture with a factory bank file (which the session bank starts as),
// presets captured from the audio side's state, and the user-bank items.
#pragma once

#include "PresetControlsFixture.h"

#include "Core/App/CAppData.h"
#include "UI/Presets/CUserBankItem.h"

#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace presetstest
{

inline const char* const kSharedItem = "test-shared-banks";
inline const char* const kUserItem = "test-user-banks";

class PresetSelectorsTest : public PresetControlsTest
{
protected:
    std::string instanceDocument() const override
    {
        // The stores' folder is open by now (the fixture's SetUp opens it first).
        CAudioPresetBank factory;
        for (const char* n : {"QZEQ:Warm", "QZEQ:Air:Wide", "QZEQ:Punch"})
            factory.presets.add().name = n;
        m_factoryFile = config.file("factory.cbf");
        EXPECT_EQ(errorText(factory.saveToFile(CString(m_factoryFile.c_str()))), "");
        std::string doc = PresetControlsTest::instanceDocument();
        const std::string anchor = "preset-naming=\"Preset\"";
        doc.replace(doc.find(anchor), anchor.size(), anchor + " file=\"" + m_factoryFile + "\"");
        return doc;
    }

    // The audio side's current state as a preset named name, with "level" at level.
    void capture(CAudioPreset& preset, const char* name, double level)
    {
        setValue("level", 0, level);
        registry()->storePreset(preset, -1);
        preset.name = name;
    }
    // A bank of presets named names, "level" of the i-th at base + i.
    void fillBank(CAudioPresetBank& bank, const char* bankName, std::initializer_list<const char*> names,
                  double base)
    {
        bank.name = bankName;
        double level = base;
        for (const char* n : names)
            capture(bank.presets.add(), n, level++);
    }
    void storeItem(const char* item, const CObjArray<CAudioPresetBank>& banks)
    {
        ASSERT_EQ(errorText(CUserBankItem::store(*appDataLocal(), CString(item), banks, nullptr)), "");
    }
    void storeRaw(const char* item, const std::vector<uint8_t>& bytes)
    {
        CByteBuffer data(int(bytes.size()));
        if (!bytes.empty())
            std::memcpy(data.data(), bytes.data(), bytes.size());
        ASSERT_EQ(errorText(appDataLocal()->writeData(CString(item), data, nullptr, CUserBankItem::kTag)),
                  "");
    }
    // The session or factory names on the audio side.
    std::vector<std::string> audioNames(bool factory, int* current = nullptr)
    {
        CObjArray<CString> names;
        int c = -1;
        registry()->getProgramNames(factory, names, c);
        if (current)
            *current = c;
        std::vector<std::string> out;
        for (int i = 0; i < names.count(); ++i)
            out.push_back(str(names[i]));
        return out;
    }
    // The u32 fields of the messages named event, in order.
    std::vector<std::vector<uint32_t>> fieldsOf(const char* event, size_t words)
    {
        std::vector<std::vector<uint32_t>> out;
        for (const Message& m : connector()->messages)
            if (m.event == event)
            {
                std::vector<uint32_t> w;
                for (size_t i = 0; i < words; ++i)
                    w.push_back(m.u32(4 * i));
                out.push_back(w);
            }
        return out;
    }
    static std::string displayOf(const std::string& name)
    {
        const size_t colon = name.find(':');
        return colon == std::string::npos ? name : name.substr(colon + 1);
    }

    mutable std::string m_factoryFile;
};

} // namespace presetstest
