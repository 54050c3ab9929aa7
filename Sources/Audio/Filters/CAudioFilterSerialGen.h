// A cascade of generators: each item's generator designs with the caller's values
// adjusted by position (value^power x factor), its stages appended in item order.
#pragma once

#include "Audio/Filters/CAudioFilterGen.h"

namespace zun
{

class CAudioFilterSerialGenItem;

class CAudioFilterSerialGen : public CAudioFilterGen
{
public:
    [[nodiscard]] CError* initChilds() override;
    void generate(CAudioFilterDesign& design, const CAudioFilterGenParams& params,
                  CKORVAContextTable* context, double sampleRate) const override;

    int itemCount() const noexcept { return m_items.count(); }

private:
    CArray<CAudioFilterSerialGenItem*> m_items; // children of the tree, not owned
};

class CAudioFilterSerialGenItem : public CObject
{
public:
    [[nodiscard]] CError* init() override;

    CAudioFilterGen* generator() const noexcept { return m_generator; }
    const CArray<double>& adjust() const noexcept { return m_adjust; }
    const CArray<double>& adjustPow() const noexcept { return m_adjustPow; }

private:
    CAudioFilterGen* m_generator = nullptr;
    CArray<double> m_adjust;
    CArray<double> m_adjustPow;
};

// Designs nothing: the pass-through entry of an array.
class CAudioFilterBypassGen : public CAudioFilterGen
{
public:
    void generate(CAudioFilterDesign&, const CAudioFilterGenParams&, CKORVAContextTable*,
                  double) const override
    {
    }
};

} // namespace zun
