/*
 * Turns one list of design values into a chain of filter stages by letting several generators
 * append to the same design in turn. At load time initChilds collects the items from the object
 * tree, and each item's init resolves its generator and its two number lists. After that, generate
 * only reads them.
 */
#include "Audio/Filters/CAudioFilterSerialGen.h"

#include <cmath>

namespace zun
{

CError* CAudioFilterSerialGen::initChilds()
{
    if (CError* e = CObject::initChilds())
        return passError(e, getFullName());
    for (int i = 0; i < childCount(); ++i)
        if (auto* item = dynamic_cast<CAudioFilterSerialGenItem*>(child(i)))
            m_items.add(item);
    return nullptr;
}

void CAudioFilterSerialGen::generate(CAudioFilterDesign& design, const CAudioFilterGenParams& params,
                                     CKORVAContextTable* context, double sampleRate) const
{
    const uint32_t n = params.values ? params.values->count : 0;
    CArray<double> working; // inline up to 8 values
    working.setCountUninitialised(int(n));
    // Points into working, so rewriting that array for an item changes what adjusted hands on. The
    // array must not be resized after this.
    const CAudioFilterValues values{n, working.data()};
    const CAudioFilterGenParams adjusted{params.names, &values, params.passThrough};
    for (const CAudioFilterSerialGenItem* item : m_items)
    {
        const CArray<double>& adjust = item->adjust();
        const CArray<double>& pows = item->adjustPow();
        for (uint32_t k = 0; k < n; ++k)
        {
            const double factor = int(k) < adjust.count() ? adjust[int(k)] : 1.0;
            const double power = int(k) < pows.count() ? pows[int(k)] : 1.0;
            // Starts from the caller's value, not from the previous item's result. Value 3 with
            // power 2 and factor 0.5 gives 4.5; a position past the end of a list uses 1.
            working[int(k)] = std::pow(params.values->data[k], power) * factor;
        }
        item->generator()->generate(design, adjusted, context, sampleRate);
    }
}

CError* CAudioFilterSerialGenItem::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    if (CError* e = findObjectByAttr(m_generator, "fltgen", true))
        return passError(e, getFullName());
    parseNumberList(getAttrString("adjust"), m_adjust, 1.0);
    parseNumberList(getAttrString("adjust-pow"), m_adjustPow, 1.0);
    return nullptr;
}

} // namespace zun
