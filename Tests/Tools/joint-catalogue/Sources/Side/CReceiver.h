// Scanner fixture: classes whose handler tables receive messages, one of them
// only through its base.
#pragma once

#include "Side/CMessageReceiver.h"

class CReceiverBase : public CObject, public CMessageReceiver
{
public:
    static void initHandlerTable(CClassDesc& desc);
};

class CReceiver final : public CReceiverBase
{
public:
    static void initHandlerTable(CClassDesc& desc);
    // A declaration is no call: nothing of it is seen.
    CError* runEvent(const CString& name);
    void inlineSend() { CMessageFieldWriter out("inline-message"); }
};
